#include "engine/system/location.h"

#include "engine/platform/platform.h"

#include <array>
#include <optional>

#include "common/win/code_page.h"
#include "common/win/view_access.h"

namespace vyr {

namespace location {

std::string DrivePart(std::string_view windowsDirectory) {
  // Only the letter of a drive-rooted directory makes sense in front of
  // ":\Program Files"; cutting at the last backslash would carry the rest of
  // a nested Windows directory ("D:\os\windows") into the result.
  const std::string_view d = windowsDirectory;
  const bool letter =
      d.size() >= 3 && ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z'));
  if (!letter || d[1] != ':' || d[2] != '\\') return {};
  return std::string(d.substr(0, 1));
}

std::vector<std::string> LastParts(std::string_view path, int count) {
  std::vector<std::string> parts(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::string_view rest = path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const std::size_t cut = rest.rfind('\\');
    if (cut == std::string_view::npos) {
      *it = std::string(rest);
      rest = {};
    } else {
      *it = std::string(rest.substr(cut + 1));
      rest = rest.substr(0, cut);
    }
  }
  return parts;
}

std::string ProfilesRoot(std::string_view profile) {
  const std::size_t cut = profile.rfind('\\');
  if (cut == std::string_view::npos) return {};
  return std::string(profile.substr(0, cut));
}

}  // namespace location

namespace {

using location::kMaxText;

// A system text that would not fit the 1024-byte buffer is a failed call.
std::string Fit(std::string text) {
  if (text.size() > kMaxText) return {};
  return text;
}

std::string Folder(int csidl) {
  return Fit(platform::SpecialFolder(csidl));
}

// The current user's profile folder. An unset variable comes back from the
// expansion unchanged; it names no folder, so it counts as empty.
std::string Profile() {
  static constexpr std::string_view kVariable = "%USERPROFILE%";
  std::string profile = Fit(platform::ExpandEnvironment(kVariable));
  if (profile == kVariable) return {};
  return profile;
}

// The temporary folder without its trailing backslash, in long form; empty
// when the folder does not exist (the long form then cannot be found).
std::string TempPath() {
  std::string temp = Fit(platform::TempDirectory());
  if (temp.empty()) return {};
  temp.pop_back();
  return Fit(platform::LongPathName(temp));
}

// `base` followed by `suffix`; empty when the base folder is unknown, so that
// no row turns into a path relative to the current drive.
std::string Under(const std::string& base, std::string_view suffix) {
  if (base.empty()) return {};
  return base + std::string(suffix);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parts[i];
  }
  return text;
}

// The all-users counterpart of a per-user folder: its last `count`
// components (localized names as they are) placed under "All Users". A
// per-user folder the system does not know leaves its components empty.
// Without a profiles root there is no all-users folder at all.
std::string AllUsers(std::string_view tail) {
  const std::string root = location::ProfilesRoot(Profile());
  return Under(root, "\\All Users\\" + std::string(tail));
}

std::string AllUsersOf(int csidl, int count) {
  return AllUsers(Join(location::LastParts(Folder(csidl), count)));
}

std::string DriveRoot(std::string_view suffix) {
  return Under(location::DrivePart(Fit(platform::WindowsDirectory())), suffix);
}

// Only 64-bit Windows has a Program Files of the 32-bit programs; on 32-bit
// Windows the system would name the one Program Files, which location 16
// already is, so records naming this folder find nothing there. The path is
// built as location 16's, so that both name a file there alike.
std::string ProgramFilesX86() {
  if (!win::HasTwoViews()) return {};
  return DriveRoot(":\\Program Files (x86)");
}

// The Public profile has no CSIDL; its known folder exists from Vista on,
// where shell32 has SHGetKnownFolderPath (looked up: the engine still loads on
// XP, which has neither the call nor the folder).
std::string PublicProfile() {
  using GetKnownFolderPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
  using FreeTaskMemory = void(WINAPI*)(void*);
  static constexpr GUID kPublic = {
      0xDFDF76A2, 0xC82A, 0x4D63, {0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85}};
  const win::UniqueLibrary shell = platform::LoadSystemLibrary("shell32.dll");
  const win::UniqueLibrary ole = platform::LoadSystemLibrary("ole32.dll");
  const auto get = platform::ProcAddress<GetKnownFolderPath>(shell, "SHGetKnownFolderPath");
  const auto release = platform::ProcAddress<FreeTaskMemory>(ole, "CoTaskMemFree");
  if (!get || !release) return {};
  PWSTR path = nullptr;
  const HRESULT result = get(kPublic, 0, nullptr, &path);
  std::string folder = SUCCEEDED(result) && path ? win::Narrow(path) : std::string();
  release(path);  // the call's memory, also on failure (it may be null)
  return Fit(std::move(folder));
}

std::string Resolve(uint32_t number, bool nt) {
  switch (number) {
    case kAppData:
      return Folder(CSIDL_APPDATA);
    case kCommonAppData:
      return nt ? AllUsers("Application Data") : Folder(CSIDL_APPDATA);
    case kCommonDesktop:
      return nt ? AllUsersOf(CSIDL_DESKTOPDIRECTORY, 1) : Folder(CSIDL_DESKTOPDIRECTORY);
    case kCommonDocuments:
      return nt ? AllUsers("Documents") : Folder(CSIDL_PERSONAL);
    case kCommonFavorites:
      return nt ? AllUsersOf(CSIDL_FAVORITES, 1) : Folder(CSIDL_FAVORITES);
    case kCommonPrograms:
      return nt ? AllUsersOf(CSIDL_PROGRAMS, 2) : Folder(CSIDL_PROGRAMS);
    case kCommonStartMenu:
      return nt ? AllUsersOf(CSIDL_STARTMENU, 1) : Folder(CSIDL_STARTMENU);
    case kCommonStartup:
      return nt ? AllUsersOf(CSIDL_STARTUP, 3) : Folder(CSIDL_STARTUP);
    case kCommonTemplates:
      return nt ? AllUsers("Templates") : TempPath();
    case kCookies:
      return Folder(CSIDL_COOKIES);
    case kDesktop:
      return Folder(CSIDL_DESKTOPDIRECTORY);
    case kFavorites:
      return Folder(CSIDL_FAVORITES);
    case kInternetCache:
      return Folder(CSIDL_INTERNET_CACHE);
    case kLocalSettingsAppData:
      return nt ? Under(Profile(), "\\Local Settings\\Application Data") : Folder(CSIDL_APPDATA);
    case kDownloadedControls:
      return Under(Fit(platform::WindowsDirectory()), "\\Downloaded Program Files");
    case kDocuments:
      return Folder(CSIDL_PERSONAL);
    case kProgramFiles:
      return DriveRoot(":\\Program Files");
    case kCommonFiles:
      return DriveRoot(":\\Program Files\\Common Files");
    case kPrograms:
      return Folder(CSIDL_PROGRAMS);
    case kDriveRoot:
      return DriveRoot(":");
    case kSendTo:
      return Folder(CSIDL_SENDTO);
    case kStartMenu:
      return Folder(CSIDL_STARTMENU);
    case kStartup:
      return Folder(CSIDL_STARTUP);
    case kSystemDirectory:
      return Fit(platform::SystemDirectory());
    case kWindowsTemp:
      return Under(Fit(platform::WindowsDirectory()), "\\Temp");
    case kTempFolder:
      return TempPath();
    case kWindowsDirectory:
      return Fit(platform::WindowsDirectory());
    case kQuickLaunch:
      return Under(Folder(CSIDL_APPDATA), "\\Microsoft\\Internet Explorer\\Quick Launch");
    case kProfile:
      return Profile();
    case kRecent:
      return Folder(CSIDL_RECENT);
    case kLocalAppData:
      return Folder(CSIDL_LOCAL_APPDATA);
    case kProgramData:
      return Folder(CSIDL_COMMON_APPDATA);
    case kProgramFilesX86:
      return ProgramFilesX86();
    case kPublicProfile:
      return PublicProfile();
    default:
      return {};
  }
}

}  // namespace

std::string ResolveLocationUncached(uint32_t number, bool ntFamily) {
  return Resolve(number, ntFamily);
}

void LocationResolver::BeginCaching() {
  cache_ = {};
  caching_ = true;
}

void LocationResolver::EndCaching() {
  caching_ = false;
  cache_ = {};
}

std::string LocationResolver::Resolve(uint32_t number, bool ntFamily) {
  if (caching_ && number < kLocationCount && cache_[number]) return *cache_[number];
  // A composed path that would not fit the 1024-byte buffer is not cut short
  // (a cut path names some other folder): it resolves to the empty text.
  std::string folder = Fit(ResolveLocationUncached(number, ntFamily));
  if (caching_ && number < kLocationCount) cache_[number] = folder;
  return folder;
}

}  // namespace vyr
