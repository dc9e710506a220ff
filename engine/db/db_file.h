// The files of the database code, with the share modes it needs, on the file
// layer of common/file.h.
#pragma once

#include <string>

#include "common/file.h"

namespace vyr::db {

using File = file::File;

// A database: others may write it meanwhile, but not read it.
inline File OpenDatabase(const std::string& path) {
  return file::OpenForRead(path, file::Share::kWriteOnly);
}
// The stream's temporary file, created empty: others may read, not write.
inline File CreateTempFile(const std::string& path) {
  return file::CreateForWrite(path, file::Share::kReadOnly);
}
// A second, reading handle on the temporary file while its writer is open.
inline File OpenTempForRead(const std::string& path) {
  return file::OpenForRead(path, file::Share::kAll);
}
// A plain reading handle (skip data, tools).
inline File OpenForRead(const std::string& path) {
  return file::OpenForRead(path, file::Share::kAll);
}
inline void DeleteFileIfExists(const std::string& path) {
  file::RemoveFile(path);
}

}  // namespace vyr::db
