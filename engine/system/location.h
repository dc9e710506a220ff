// Well-known folders named by number. Signature records never hold absolute
// paths; they name a folder by its number and the engine finds where that
// folder is on the machine being scanned. The numbering belongs to the
// database format and must never change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

// The numbers of the well-known folders, as databases name them. An engine
// that does not know a number resolves it to the empty text, so new folders
// only ever get numbers past the last one.
enum Location : uint32_t {
  kAppData = 0,
  kCommonAppData = 1,
  kCommonDesktop = 2,
  kCommonDocuments = 3,
  kCommonFavorites = 4,
  kCommonPrograms = 5,
  kCommonStartMenu = 6,
  kCommonStartup = 7,
  kCommonTemplates = 8,
  kCookies = 9,
  kDesktop = 10,
  kFavorites = 11,
  kInternetCache = 12,
  kLocalSettingsAppData = 13,  // AppData\Local only through a junction from Vista on
  kDownloadedControls = 14,
  kDocuments = 15,
  kProgramFiles = 16,
  kCommonFiles = 17,
  kPrograms = 18,
  kDriveRoot = 19,
  kSendTo = 20,
  kStartMenu = 21,
  kStartup = 22,
  kSystemDirectory = 23,
  kWindowsTemp = 24,
  kTempFolder = 25,
  kWindowsDirectory = 26,
  kQuickLaunch = 27,
  kProfile = 28,
  kRecent = 29,
  // Folders of today's Windows where real threats live. Where the system has
  // no such folder (the Public profile before Vista, Program Files (x86) on
  // 32-bit Windows) they resolve to the empty text, as every folder the
  // system cannot give; on XP, 30 and 31 are the folders 13 and 1 name.
  kLocalAppData = 30,     // the user's local application data (AppData\Local)
  kProgramData = 31,      // the machine's application data (ProgramData)
  kProgramFilesX86 = 32,  // the 32-bit programs' Program Files, on 64-bit Windows
  kPublicProfile = 33,    // the profile all users share (Users\Public)
};
inline constexpr uint32_t kLocationCount = 34;

// Path of well-known folder `number` (0 to kLocationCount - 1), without a
// trailing backslash, or the empty text for any other number or a folder that
// cannot be found. Keeps no state and creates no folder. Rows 1 to 8 and 13
// differ between the NT family and the other platforms.
std::string ResolveLocationUncached(uint32_t number, bool ntFamily);

// The resolution with a cache: a scan resolves the same few folders for every
// record, and under Wine some cost hundreds of microseconds each (the long
// form of the temporary folder above all). While caching, each number is
// answered from its first resolution; the engine state holds one resolver
// and a scan pass caches for its duration.
class LocationResolver {
 public:
  std::string Resolve(uint32_t number, bool ntFamily);
  void BeginCaching();
  void EndCaching();

 private:
  bool caching_ = false;
  std::array<std::optional<std::string>, kLocationCount> cache_;
};

// The text-level steps of the resolution, kept apart so that they can be
// checked on inputs the machine would never give.
namespace location {

// Longest text a resolution delivers: the system calls work in a 1024-byte
// buffer, so a longer folder counts as one the system could not give.
inline constexpr std::size_t kMaxText = 1023;

// Drive letter of a Windows directory ("C" for "C:\windows"); empty when the
// directory does not begin with a drive letter, a colon and a backslash.
std::string DrivePart(std::string_view windowsDirectory);

// The last `count` backslash-separated components of `path`, in path order.
// Where the path runs out, the whole remaining text is one component and any
// further ones are empty.
std::vector<std::string> LastParts(std::string_view path, int count);

// The folder holding all user profiles: `profile` cut before its last
// backslash; empty when it has none.
std::string ProfilesRoot(std::string_view profile);

}  // namespace location
}  // namespace vyr
