// The digests one process-scan pass has already computed. A module that many
// processes load (ntdll.dll, the C runtime) is recorded once per process; the
// pass reads it once and answers the later records from here, as long as the
// file at that path is still the same object with the same size and last
// write time.
#pragma once

#include <string>
#include <unordered_map>

#include "common/file_stamp.h"

namespace vyr {

class FileDigests {
 public:
  // FileMd5Hex of `path`, lower-cased: from the pass's earlier answer for the
  // same path and stamp, else read now (and counted in processFilesHashed).
  // With Engine().digestCacheEnabled off, every call reads the file.
  std::string Md5Of(const std::string& path);

 private:
  struct Known {
    FileStamp stamp;
    std::string digest;  // empty: the file could not be read
  };
  std::unordered_map<std::string, Known> known_;  // by the lower-case path
};

}  // namespace vyr
