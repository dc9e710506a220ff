// C stdio files with the share modes the database code needs. On Windows the
// share mode is real (_fsopen); elsewhere files are opened plainly.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace vyr::db {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A database: others may write it meanwhile, but not read it.
File OpenDatabase(const std::string& path);
// The stream's temporary file, created empty: others may read, not write.
File CreateTempFile(const std::string& path);
// A second, reading handle on the temporary file while its writer is open.
File OpenTempForRead(const std::string& path);
// A plain reading handle (skip data, tools).
File OpenForRead(const std::string& path);
void DeleteFileIfExists(const std::string& path);

}  // namespace vyr::db
