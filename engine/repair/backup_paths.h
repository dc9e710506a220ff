// Path pieces the backup code shares. Internal to engine/repair.
#pragma once

#include <string>
#include <string_view>

namespace vyr::backup {

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

inline std::string_view WithoutTrailingSeparators(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

// The folder with exactly one trailing backslash.
inline std::string FolderWithBackslash(std::string_view folder) {
  std::string out(WithoutTrailingSeparators(folder));
  out += '\\';
  return out;
}

// {folder}\{name}, without doubling a separator the folder ends in.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsSeparator(out.back())) out += '\\';
  out += name;
  return out;
}

// A drive ("C:", "C:\") or the root of the current drive: nothing to back up
// or delete as a whole.
inline bool IsDriveOrRoot(std::string_view path) {
  path = WithoutTrailingSeparators(path);
  return path.empty() || (path.size() == 2 && path[1] == ':');
}

}  // namespace vyr::backup
