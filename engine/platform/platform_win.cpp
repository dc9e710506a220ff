/*
 * Wraps ANSI Windows calls so that callers get strings and owning handles instead of buffers and
 * error codes. Texts whose length the system reports go through QueryText, which retries with a
 * larger buffer; calls that count or report length differently have their own handling. A failed
 * text query comes back as the empty text.
 */
#include <shlobj.h>

#include "engine/platform/platform.h"

namespace vyr::platform {

namespace {

// Calls fill(buffer, size) -> length, growing the buffer when the API reports
// that the text did not fit.
template <class Fill>
std::string QueryText(Fill fill) {
  // On success these calls return the length without the NUL, so n is below the buffer size;
  // otherwise n is the size needed. With 260 bytes and n = 300 the next try has 301. The text can
  // grow between two calls, hence a few attempts and not just one.
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.assign(static_cast<std::size_t>(n) + 1, '\0');
  }
  return {};
}

}  // namespace

bool PathExists(std::string_view path, DWORD* attributes) {
  // Set before anything can return, so a caller never reads a stale value after a failure.
  if (attributes) *attributes = INVALID_FILE_ATTRIBUTES;
  if (path.empty()) return false;
  const std::string text(path);
  // A plain path the file system reports as missing is missing for the find
  // too, and asking for its attributes is several times cheaper under Wine.
  // Anything else (wildcards, a path that exists) is decided by the find.
  DWORD own = INVALID_FILE_ATTRIBUTES;
  if (text.find_first_of("*?<>\"") == std::string::npos) {
    own = GetFileAttributesA(text.c_str());
    // Only the two "not found" errors prove absence. Others, such as access denied, leave the
    // decision to the find.
    if (own == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    }
  }
  WIN32_FIND_DATAA data;
  win::UniqueFind find(FindFirstFileA(text.c_str(), &data));
  if (!find) return false;
  if (attributes) *attributes = own;
  return true;
}

bool IsDirectory(std::string_view path) {
  // c_str() would end at an embedded NUL and the answer would be about a different, shorter path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const DWORD attributes = GetFileAttributesA(std::string(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

win::UniqueFile OpenForRead(std::string_view path, DWORD share) {
  const std::string text(path);
  return win::UniqueFile(CreateFileA(text.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string SystemDirectory() {
  return QueryText([](char* b, DWORD n) { return GetSystemDirectoryA(b, n); });
}

#ifdef _WIN64
std::string SystemWow64Directory() {
  return QueryText([](char* b, DWORD n) { return GetSystemWow64DirectoryA(b, n); });
}
#endif

std::string WindowsDirectory() {
  return QueryText([](char* b, DWORD n) { return GetWindowsDirectoryA(b, n); });
}

std::string TempDirectory() {
  // GetTempPathA takes the size before the buffer, the reverse of the calls above.
  return QueryText([](char* b, DWORD n) { return GetTempPathA(n, b); });
}

std::string SpecialFolder(int csidl) {
  std::string buffer(MAX_PATH, '\0');
  // FALSE: a missing folder is not created. The call reports no length, so the text is cut at its
  // NUL.
  if (!SHGetSpecialFolderPathA(nullptr, buffer.data(), csidl, FALSE)) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string ExpandEnvironment(std::string_view text) {
  const std::string source(text);
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n =
        ExpandEnvironmentStringsA(source.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // Here n includes the NUL on success too, so n equal to the buffer size still fits, and
    // QueryText would keep the NUL in the text. "C:\windows" returns 11 and is resized to 10.
    if (n <= buffer.size()) {
      buffer.resize(n - 1);  // n counts the terminating NUL
      return buffer;
    }
    buffer.assign(n, '\0');
  }
  return {};
}

std::string LongPathName(std::string_view path) {
  if (path.empty()) return {};
  const std::string source(path);
  return QueryText([&](char* b, DWORD n) { return GetLongPathNameA(source.c_str(), b, n); });
}

std::string FullPathName(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  const std::string source(path);
  return QueryText(
      [&](char* b, DWORD n) { return GetFullPathNameA(source.c_str(), n, b, nullptr); });
}

std::string ModuleFileName(HMODULE module) {
  std::string buffer(MAX_PATH, '\0');
  // A name that does not fit returns the buffer size and not the size needed, so QueryText's way
  // of growing does not apply.
  const DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};  // truncated names count as unknown
  buffer.resize(n);
  return buffer;
}

win::UniqueLibrary LoadSystemLibrary(const char* name) {
  return win::UniqueLibrary(LoadLibraryA(name));
}

}  // namespace vyr::platform
