// The thin layer over the Windows API (ANSI), and the one way the engine's
// code above this floor reaches the Windows headers. Logic code calls these small
// functions and gets the results it expects: a key that cannot be opened with
// full access is absent, existence means a find-first on the exact path
// succeeds, folder queries return the empty text when the system gives none.
#pragma once

#include <windows.h>
// After windows.h, which they need: the shell's calls the engine makes.
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/win/handles.h"
#include "common/win/registry.h"

namespace vyr::platform {

// Longest path the Windows calls of the system handle (MAX_PATH less the NUL).
inline constexpr std::size_t kMaxPath = MAX_PATH - 1;

// ---- files ----------------------------------------------------------------

// True when FindFirstFileA on the exact path finds a file or folder. For a
// path without wildcards that exists, `attributes` (when given) receives the
// path's own attributes; otherwise INVALID_FILE_ATTRIBUTES.
bool PathExists(std::string_view path, DWORD* attributes = nullptr);

// True when the path names an existing folder (its attributes say so).
bool IsDirectory(std::string_view path);

// Opens an existing file for reading. `share` is the share mode to grant.
win::UniqueFile OpenForRead(std::string_view path, DWORD share);

// ---- folders and system ---------------------------------------------------

std::string SystemDirectory();
#ifdef _WIN64
// Where the 32-bit programs' system folder is (SysWOW64).
std::string SystemWow64Directory();
#endif
std::string WindowsDirectory();
std::string TempDirectory();           // with its trailing backslash, as the system gives it
std::string SpecialFolder(int csidl);  // empty when the folder is not known
std::string ExpandEnvironment(std::string_view text);
// Long form of a path; empty when the system gives none (no such path).
std::string LongPathName(std::string_view path);
// Absolute form of a path (GetFullPathNameA: relative to the current folder,
// "/" read as "\", "." and ".." resolved, trailing dots and blanks of the last
// name dropped); the file need not exist. Empty when the system gives none.
std::string FullPathName(std::string_view path);
std::string ModuleFileName(HMODULE module);

// ---- libraries ------------------------------------------------------------

win::UniqueLibrary LoadSystemLibrary(const char* name);

template <class Fn>
Fn ProcAddress(const win::UniqueLibrary& library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.get(), name)));
}

}  // namespace vyr::platform
