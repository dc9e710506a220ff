/*
 * Opens the database code's files through _fsopen on Windows, where the share mode limits what
 * other handles may do meanwhile, and through plain fopen elsewhere, where the mode is ignored.
 */
#include "engine/db/db_file.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace vyr::db {

namespace {

File Open(const std::string& path, const char* mode, [[maybe_unused]] int share) {
#ifdef _WIN32
  return File(_fsopen(path.c_str(), mode, share));
#else
  return File(std::fopen(path.c_str(), mode));
#endif
}

#ifndef _WIN32
constexpr int _SH_DENYRD = 0, _SH_DENYWR = 0, _SH_DENYNO = 0;
#endif

}  // namespace

File OpenDatabase(const std::string& path) {
  return Open(path, "rb", _SH_DENYRD);
}
File CreateTempFile(const std::string& path) {
  return Open(path, "wb", _SH_DENYWR);
}
File OpenTempForRead(const std::string& path) {
  return Open(path, "rb", _SH_DENYNO);
}
File OpenForRead(const std::string& path) {
  return Open(path, "rb", _SH_DENYNO);
}

void DeleteFileIfExists(const std::string& path) {
  // The result is dropped, so a file that is already gone is no error.
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace vyr::db
