// The whole read path of a database file: header, index, record stream.
// Records handed over must match their index lengths' promise of never being
// partial, which the handler cannot see; what it checks is that the reader
// ends, stays in bounds, hands over nothing past the index, reports a pass as
// complete only when every record asked for came, and leaves no temporary
// file.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyr::db;
  const std::string pid = std::to_string(getpid());
  const std::string path = "/tmp/vyr_fuzz_stream_" + pid + ".db";
  const std::string temp = "/tmp/vyr_fuzz_stream_" + pid + ".tmp";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (File f = OpenDatabase(path)) {
    auto header = ReadHeader(f.get());
    auto index = header ? ReadIndex(f.get(), header->indexLength) : std::nullopt;
    if (index) {
      const RecordIndex records(*index);
      std::atomic<int32_t> stop{0};
      StreamRequest request;
      request.streamOffset = static_cast<uint32_t>(kHeaderSize + header->indexLength);
      request.index = &records;
      // The header's own count: the reader must end at the end of the index
      // however many records a damaged header asks for.
      request.recordLimit = header->patternCount;
      request.tempPath = temp;
      request.stop = &stop;
      request.checkStopInLoops = true;
      std::size_t handed = 0;
      const StreamOutcome outcome =
          ReadRecordStream(f.get(), request, [&](const std::string&) { ++handed; });
      if (handed > records.size()) std::abort();  // nothing past the index
      if (outcome == StreamOutcome::kComplete &&
          handed != std::min<std::size_t>(
                        records.size(),
                        static_cast<std::size_t>(std::max(header->patternCount, 0)) + 1)) {
        std::abort();  // complete means every record asked for
      }
      if (std::FILE* left = std::fopen(temp.c_str(), "rb")) {
        std::fclose(left);
        std::abort();  // the temporary file must be gone
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
