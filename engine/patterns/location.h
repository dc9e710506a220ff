// Well-known folders named by number. Signature records never hold absolute
// paths; they name a folder by its number and the engine finds where that
// folder is on the machine being scanned. The numbering belongs to the
// database format and must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

// Path of well-known folder `number` (0 to 29), without a trailing backslash,
// or the empty text for any other number or a folder that cannot be found.
// Keeps no state and creates no folder. Rows 1 to 8 differ between the NT
// family (Engine().ntFamily == 1) and the other platforms.
std::string ResolveLocation(uint32_t number);

// While one lives, ResolveLocation answers each number from the first
// resolution: a scan resolves the same few folders for every record, and
// under Wine some cost hundreds of microseconds each (the long form of the
// temporary folder above all). A scan pass holds one for its duration.
class LocationCacheScope {
 public:
  LocationCacheScope();
  ~LocationCacheScope();
  LocationCacheScope(const LocationCacheScope&) = delete;
  LocationCacheScope& operator=(const LocationCacheScope&) = delete;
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
