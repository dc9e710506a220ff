// ZIP reader on arbitrary bytes: opening, listing, names and extraction must
// stay inside the input, end, and never hand out data that did not check out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/repair/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyr::zip;
  ZipReader reader;
  if (!reader.OpenMemory(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  // Small enough that declared sizes cannot exhaust memory.
  constexpr uint64_t kLimit = 1 << 20;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const EntryInfo& entry = reader.Entries()[i];
    if (const auto name = SafeEntryFileName(entry.name)) {
      if (name->empty() || name->find_first_of("/\\:") != std::string::npos) std::abort();
    }
    std::string out;
    if (reader.ExtractToMemory(i, out, kLimit)) {
      if (out.size() != entry.uncompressedSize) std::abort();
      if (Crc32(0, out.data(), out.size()) != entry.crc32) std::abort();
    }
  }
  return 0;
}
