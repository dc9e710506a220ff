#include "engine/model/locations.h"

#include "common/win/wow64.h"
#include "engine/model/state.h"

namespace vyr {

std::string ResolveLocation(uint32_t number) {
  EngineState& e = Engine();
  return e.locations.Resolve(number, e.ntFamily == 1);
}

std::string ResolvePairedLocation(uint32_t number) {
  if (number != kProgramFiles && number != kCommonFiles) return {};
  if (!win::HasTwoViews()) return {};
  const std::string drive = ResolveLocation(kDriveRoot);
  if (drive.empty()) return {};
  const std::string programFiles = drive + "\\Program Files (x86)";
  return number == kProgramFiles ? programFiles : programFiles + "\\Common Files";
}

LocationCacheScope::LocationCacheScope() {
  Engine().locations.BeginCaching();
}

LocationCacheScope::~LocationCacheScope() {
  Engine().locations.EndCaching();
}

std::string HostsFilePath() {
  const std::string system = ResolveLocation(kSystemDirectory);
  return system + (Engine().ntFamily == 1 ? "\\drivers\\etc\\hosts" : "\\hosts");
}

}  // namespace vyr
