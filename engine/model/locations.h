// The well-known folders as the engine sees them: resolved for the system
// family the engine found (EngineState::ntFamily), through the engine state's
// resolver, which answers from memory while a scan pass runs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/system/location.h"

namespace vyr {

std::string ResolveLocation(uint32_t number);

// The other folder of a pair that 64-bit Windows keeps for one location:
// for Program Files (16) and Common Files (17), the 32-bit programs' own,
// "Program Files (x86)" and its "Common Files", on the drive of the Windows
// directory, whichever engine asks. Empty for every other number and on
// 32-bit Windows. The file-system kinds and the folder tokens look in both.
std::string ResolvePairedLocation(uint32_t number);

// While one lives, ResolveLocation answers each number from its first
// resolution. A scan pass holds one for its duration.
class LocationCacheScope {
 public:
  LocationCacheScope();
  ~LocationCacheScope();
  LocationCacheScope(const LocationCacheScope&) = delete;
  LocationCacheScope& operator=(const LocationCacheScope&) = delete;
};

// The hosts file of this system family.
std::string HostsFilePath();

}  // namespace vyr
