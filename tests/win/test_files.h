// File helpers shared by the Wine tests.
#pragma once

#include <windows.h>

#include <string>

namespace vyr::test {

// Removes a file, or a folder with everything in it, whatever the attributes
// and also where a path runs past what the ANSI calls reach. `path` is a
// "\\?\" path. Links are removed themselves, never followed.
inline void RemoveTreeLong(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") RemoveTreeLong(path + L"\\" + name);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

// The same for an absolute ANSI path of ASCII characters.
inline void RemoveTree(const std::string& path) {
  RemoveTreeLong(L"\\\\?\\" + std::wstring(path.begin(), path.end()));
}

}  // namespace vyr::test
