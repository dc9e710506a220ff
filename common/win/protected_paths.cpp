#include "common/win/protected_paths.h"

#include <windows.h>

#include <shlobj.h>

#include <string_view>

#include "common/protected_table.h"
#include "common/win/code_page.h"

namespace vyr::win {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

// A text the system writes into a buffer of the caller's: `call(buffer, size)`
// gives the length written, or the size needed when the buffer is too small
// (the convention of GetFullPathNameW, GetLongPathNameW, GetTempPathW and
// the directory calls); 0 on failure.
template <class Call>
std::wstring SystemText(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = call(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.assign(n + 1, L'\0');  // the path grew or needs more room: once more
  }
  return {};
}

// Letter case folded the same way on both sides, for every letter of every
// script (a profile folder may carry any name). CompareStringOrdinal is
// Vista's; the programs still load on XP.
std::wstring Folded(std::wstring_view text) {
  std::wstring out(text);
  if (!out.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                 out.data(), static_cast<int>(out.size()));
  }
  return out;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && Folded(a) == Folded(b);
}

// `folder` is `protectedFolder` or a folder above it, both resolved.
bool AtOrAbove(std::wstring_view folder, std::wstring_view protectedFolder) {
  if (folder.empty() || protectedFolder.size() < folder.size()) return false;
  if (!EqualNoCase(folder, protectedFolder.substr(0, folder.size()))) return false;
  return protectedFolder.size() == folder.size() || protectedFolder[folder.size()] == L'\\';
}

// Each name without a stream suffix (":x", "::$DATA") and without trailing
// dots and blanks, which Windows drops or which name the same object; the
// drive ("C:") stays as it is.
std::wstring WithoutNameSuffixes(std::wstring_view path) {
  std::wstring out;
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t cut = path.find(L'\\', start);
    std::wstring_view name =
        path.substr(start, cut == std::wstring_view::npos ? std::wstring_view::npos : cut - start);
    const bool drive = first && name.size() == 2 && name[1] == L':';
    if (!drive) {
      const std::wstring_view whole = name;
      if (const std::size_t stream = name.find(L':'); stream != std::wstring_view::npos) {
        name = name.substr(0, stream);
      }
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
      if (name.empty()) name = whole;  // "." or ".." left by the system: keep
    }
    out += name;
    if (cut == std::wstring_view::npos) break;
    out += L'\\';
    start = cut + 1;
  }
  return out;
}

std::wstring LongForm(const std::wstring& full) {
  std::wstring longForm = SystemText(
      [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(full.c_str(), buffer, size); });
  if (!longForm.empty()) return longForm;
  // A missing object still lies in a folder that has a long form.
  const std::size_t cut = full.rfind(L'\\');
  if (cut == std::wstring::npos || cut == 0) return full;
  const std::wstring folder = full.substr(0, cut);
  const std::wstring longFolder = SystemText(
      [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(folder.c_str(), buffer, size); });
  return longFolder.empty() ? full : longFolder + full.substr(cut);
}

// The last name of a resolved path.
std::wstring_view NameOf(std::wstring_view resolved) {
  const std::size_t cut = resolved.rfind(L'\\');
  return cut == std::wstring_view::npos ? resolved : resolved.substr(cut + 1);
}

bool HasFolder(std::wstring_view path) {
  return path.find_first_of(L"\\/:") != std::wstring_view::npos;
}

void AddResolved(std::vector<std::wstring>& folders, const std::wstring& folder) {
  if (folder.empty()) return;
  std::wstring resolved = ResolvedPath(folder);
  if (!resolved.empty()) folders.push_back(std::move(resolved));
}

std::wstring Under(const std::wstring& base, std::wstring_view suffix) {
  return base.empty() ? std::wstring() : base + std::wstring(suffix);
}

std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  return buffer;
}

std::wstring Environment(const wchar_t* name) {
  return SystemText(
      [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); });
}

// The last `count` names of `path`, joined; empty when it has fewer.
std::wstring LastNames(const std::wstring& path, int count) {
  std::size_t cut = path.size();
  for (int i = 0; i < count; ++i) {
    if (cut == 0) return {};
    cut = path.rfind(L'\\', cut - 1);
    if (cut == std::wstring::npos) return {};
  }
  return path.substr(cut + 1);
}

}  // namespace

std::wstring ResolvedPath(const std::wstring& path) {
  std::wstring text = path;
  if (text.starts_with(kLongPrefix) && !text.substr(kLongPrefix.size()).starts_with(L"UNC\\")) {
    text.erase(0, kLongPrefix.size());
  }
  if (text.empty()) return {};
  std::wstring full = SystemText([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(text.c_str(), size, buffer, nullptr);
  });
  if (full.empty()) return {};
  full = LongForm(WithoutNameSuffixes(full));
  // "C:\" as "C:", so that it is above "C:\x" like any other folder.
  while (full.size() > 2 && full.back() == L'\\') full.pop_back();
  return full;
}

ProtectedPaths::ProtectedPaths() {
  const std::wstring windows = SystemText(GetWindowsDirectoryW);
  const std::wstring system = SystemText(GetSystemDirectoryW);
  const std::wstring wow64 = SystemText(GetSystemWow64DirectoryW);

  std::vector<std::wstring> bases = {system, wow64};
  if (!windows.empty()) {
    AddResolved(systemFolders_, windows);
    AddResolved(systemFolders_, windows + L"\\System");
    for (const wchar_t* view : {L"\\System32", L"\\SysWOW64", L"\\Sysnative"}) {
      bases.push_back(windows + view);
    }
  }
  for (const std::wstring& base : bases) {
    if (base.empty()) continue;
    for (const wchar_t* sub :
         {L"", L"\\drivers", L"\\drivers\\etc", L"\\wbem", L"\\WindowsPowerShell\\v1.0"}) {
      AddResolved(systemFolders_, base + sub);
    }
  }

  // The well-known folders a database can name, as the system gives them
  // and as the engine composes the ones it has no call for.
  for (const int csidl : {CSIDL_APPDATA,
                          CSIDL_LOCAL_APPDATA,
                          CSIDL_COMMON_APPDATA,
                          CSIDL_DESKTOPDIRECTORY,
                          CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_PERSONAL,
                          CSIDL_COMMON_DOCUMENTS,
                          CSIDL_FAVORITES,
                          CSIDL_COMMON_FAVORITES,
                          CSIDL_PROGRAMS,
                          CSIDL_COMMON_PROGRAMS,
                          CSIDL_STARTMENU,
                          CSIDL_COMMON_STARTMENU,
                          CSIDL_STARTUP,
                          CSIDL_COMMON_STARTUP,
                          CSIDL_TEMPLATES,
                          CSIDL_COMMON_TEMPLATES,
                          CSIDL_COOKIES,
                          CSIDL_INTERNET_CACHE,
                          CSIDL_SENDTO,
                          CSIDL_RECENT,
                          CSIDL_PROFILE,
                          CSIDL_PROGRAM_FILES,
                          CSIDL_PROGRAM_FILESX86,
                          CSIDL_PROGRAM_FILES_COMMON,
                          CSIDL_PROGRAM_FILES_COMMONX86,
                          CSIDL_WINDOWS,
                          CSIDL_SYSTEM,
                          CSIDL_SYSTEMX86}) {
    AddResolved(knownFolders_, ShellFolder(csidl));
  }
  AddResolved(knownFolders_, Under(windows, L"\\Downloaded Program Files"));
  AddResolved(knownFolders_, Under(windows, L"\\Temp"));
  AddResolved(knownFolders_,
              SystemText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); }));
  if (windows.size() >= 3 && windows[1] == L':' && windows[2] == L'\\') {
    const std::wstring drive = windows.substr(0, 2);
    AddResolved(knownFolders_, drive + L"\\Program Files");
    AddResolved(knownFolders_, drive + L"\\Program Files\\Common Files");
  }
  const std::wstring appData = ShellFolder(CSIDL_APPDATA);
  AddResolved(knownFolders_, Under(appData, L"\\Microsoft\\Internet Explorer\\Quick Launch"));
  const std::wstring profile = Environment(L"USERPROFILE");
  AddResolved(knownFolders_, profile);
  AddResolved(knownFolders_, Under(profile, L"\\Local Settings\\Application Data"));
  // The all-users rows: the per-user folder's last names under "All Users"
  // in the profiles root.
  const std::size_t cut = profile.rfind(L'\\');
  if (cut != std::wstring::npos) {
    const std::wstring allUsers = profile.substr(0, cut) + L"\\All Users\\";
    for (const wchar_t* name : {L"Application Data", L"Documents", L"Templates"}) {
      AddResolved(knownFolders_, allUsers + name);
    }
    const struct {
      int csidl;
      int names;
    } perUser[] = {{CSIDL_DESKTOPDIRECTORY, 1},
                   {CSIDL_FAVORITES, 1},
                   {CSIDL_PROGRAMS, 2},
                   {CSIDL_STARTMENU, 1},
                   {CSIDL_STARTUP, 3}};
    for (const auto& row : perUser) {
      const std::wstring tail = LastNames(ShellFolder(row.csidl), row.names);
      if (!tail.empty()) AddResolved(knownFolders_, allUsers + tail);
    }
  }
}

bool ProtectedPaths::IsProtectedFile(const std::wstring& path) const {
  const std::wstring resolved = ResolvedPath(path);
  // What cannot be resolved cannot be shown to be anything else.
  const std::wstring_view name = resolved.empty() ? NameOf(path) : NameOf(resolved);
  if (!IsSystemProgramName(Narrow(name, CP_UTF8))) return false;
  if (resolved.empty()) return true;
  std::wstring_view given = path;
  if (given.starts_with(kLongPrefix)) given.remove_prefix(kLongPrefix.size());
  if (!HasFolder(given)) return true;
  const std::size_t cut = resolved.rfind(L'\\');
  return cut == std::wstring::npos || IsSystemFolder(resolved.substr(0, cut));
}

bool ProtectedPaths::IsProtectedFolder(const std::wstring& path) const {
  if (path.empty()) return false;
  const std::wstring resolved = ResolvedPath(path);
  if (resolved.empty()) return true;
  for (const std::vector<std::wstring>* list : {&systemFolders_, &knownFolders_}) {
    for (const std::wstring& f : *list) {
      if (AtOrAbove(resolved, f)) return true;
    }
  }
  return false;
}

bool ProtectedPaths::IsSystemFolder(const std::wstring& folder) const {
  const std::wstring resolved = ResolvedPath(folder);
  if (resolved.empty()) return false;
  for (const std::wstring& f : systemFolders_) {
    if (EqualNoCase(resolved, f)) return true;
  }
  return false;
}

}  // namespace vyr::win
