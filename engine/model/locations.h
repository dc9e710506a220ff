// The well-known folders as the engine sees them: resolved for the system
// family the engine found (EngineState::ntFamily), through the engine state's
// resolver, which answers from memory while a scan pass runs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/system/location.h"

namespace vyr {

std::string ResolveLocation(uint32_t number);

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
