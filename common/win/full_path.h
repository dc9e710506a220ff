// The absolute form of a path, as the file system resolves it: a relative
// path against the current folder, "/" as "\", "." and ".." steps taken,
// trailing dots and blanks of the last name dropped. Windows only.
#pragma once

#include <string>

namespace vyr::win {

// Empty when the system cannot resolve it.
std::wstring FullPath(const std::wstring& path);

}  // namespace vyr::win
