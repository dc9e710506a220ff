#include "engine/db/file_digests.h"

#include <windows.h>

#include <optional>

#include "common/text.h"
#include "common/win/exact_object.h"
#include "common/win/handles.h"
#include "engine/model/state.h"
#include "engine/probes/file_md5.h"

namespace vyr {

namespace {

std::string Read(const std::string& path) {
  Engine().processFilesHashed.fetch_add(1, std::memory_order_relaxed);
  return ToLower(FileMd5Hex(path));
}

// The stamp of the file at `path` now, or nothing for a folder or a path that
// does not open. Attribute access only: it conflicts with no other opener's
// share mode, so it never keeps anyone from the file, nor needs to be let in.
std::optional<FileStamp> StampAt(const std::string& path) {
  // CreateFileA would stop at an embedded NUL and name another file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  const win::UniqueFile file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  bool folder = false;
  const std::optional<FileStamp> stamp = win::StampOf(file.get(), &folder);
  if (!stamp || folder) return std::nullopt;
  return stamp;
}

}  // namespace

std::string FileDigests::Md5Of(const std::string& path) {
  if (!Engine().digestCacheEnabled) return Read(path);
  // Without a stamp there is nothing to tell a later file by: read it each
  // time, exactly as without the cache.
  const std::optional<FileStamp> before = StampAt(path);
  if (!before) return Read(path);
  const std::string key = ToLower(path);
  const auto known = known_.find(key);
  if (known != known_.end() && known->second.stamp == *before) return known->second.digest;

  // The digest reads the file by its path; it belongs to the stamp only when
  // the file carries the same stamp after the read as before it.
  std::string digest = Read(path);
  const std::optional<FileStamp> after = StampAt(path);
  if (after && *after == *before) {
    known_[key] = Known{*before, digest};
  } else {
    known_.erase(key);
  }
  return digest;
}

}  // namespace vyr
