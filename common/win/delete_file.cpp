#include "common/win/delete_file.h"

#include <windows.h>

#include <string>

#include "common/win/link_check.h"

namespace vyr {

namespace {

constexpr DWORD kKeptAttributeBits = 0xDC;  // all but READONLY, HIDDEN and ARCHIVE

// The attribute word found, and whether the clearing changed it.
struct AttributeChange {
  DWORD before = INVALID_FILE_ATTRIBUTES;
  bool changed = false;
};

AttributeChange Clear(const std::string& path) {
  AttributeChange change;
  // A text with a NUL inside would name a different, shorter path.
  if (path.find('\0') != std::string::npos) return change;
  change.before = GetFileAttributesA(path.c_str());
  if (change.before == INVALID_FILE_ATTRIBUTES) return change;
  const DWORD after = (change.before & ~DWORD{0xFF}) | (change.before & kKeptAttributeBits);
  if (after != change.before) change.changed = SetFileAttributesA(path.c_str(), after) != 0;
  return change;
}

}  // namespace

void ClearFileAttributes(std::string_view path) {
  Clear(std::string(path));
}

bool ForceDeleteFile(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return false;
  // Wine deletes a symlink's target instead of the link.
  if (IsLink(text)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const AttributeChange change = Clear(text);
  const BOOL deleted = DeleteFileA(text.c_str());
  if (!deleted && change.changed) {
    // Keep the failure's own error code for the caller.
    const DWORD error = GetLastError();
    SetFileAttributesA(text.c_str(), change.before);
    SetLastError(error);
  }
  return deleted;
}

}  // namespace vyr
