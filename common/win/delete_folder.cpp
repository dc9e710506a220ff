#include "common/win/delete_folder.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "common/win/link_check.h"

namespace vyr {

namespace {

// A drive or the root of the current drive: the shell would empty it.
bool IsRoot(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return path.empty() || (path.size() == 2 && path[1] == ':');
}

bool Acceptable(std::string_view path) {
  return !path.empty() && path.size() <= kMaxFolderTreePath &&
         path.find_first_of(std::string_view("\0*?", 3)) == std::string_view::npos && !IsRoot(path);
}

}  // namespace

bool DeleteFolderTree(std::string_view path) {
  if (!Acceptable(path)) return false;
  // The shell deletes through links: what they point to is not ours.
  if (FindLinks(path) != TreeLinks::kNone) return false;
  // The source is a list of paths, each ended by a NUL, the list by another.
  std::string list(path);
  list.append(2, '\0');

  SHFILEOPSTRUCTA operation{};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.pTo = nullptr;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
  if (SHFileOperationA(&operation) != 0 || operation.fAnyOperationsAborted) return false;
  // The shell can report success while a file it could not delete keeps the
  // folder alive; only a folder that is gone counts as deleted.
  if (GetFileAttributesA(list.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace vyr
