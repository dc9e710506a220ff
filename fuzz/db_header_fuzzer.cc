// Header and index readers on arbitrary file bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"

// Parses the header twice, from the bytes in memory and from a temporary file holding them, and
// goes on to the index only when the file's header reads, because ReadIndex needs its indexLength.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyr::db;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Header parsed = ParseHeader(text);
  (void)SignatureMatches(parsed.signature, "SIG");

  // The process id keeps parallel fuzzing processes off each other's file.
  const std::string path = "/tmp/vyr_fuzz_header_" + std::to_string(getpid()) + ".db";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (File f = OpenDatabase(path)) {
    if (auto header = ReadHeader(f.get())) {
      if (auto index = ReadIndex(f.get(), header->indexLength)) {
        const RecordIndex records(*index);
        (void)records.Length(header->patternCount);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
