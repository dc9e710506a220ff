/*
 * Resolves well-known folders through the shared EngineState's resolver, telling it whether
 * ntFamily is 1; the hosts file path branches on the same test.
 */
#include "engine/model/locations.h"

#include "engine/model/state.h"

namespace vyr {

std::string ResolveLocation(uint32_t number) {
  EngineState& e = Engine();
  return e.locations.Resolve(number, e.ntFamily == 1);
}

std::string ResolvePairedLocation(uint32_t number) {
  if (number != kProgramFiles && number != kCommonFiles) return {};
  // Empty on 32-bit Windows.
  const std::string programFiles = ResolveLocation(kProgramFilesX86);
  // Without this check Common Files would come back as "\Common Files", a path with no drive,
  // instead of an empty answer.
  if (programFiles.empty()) return {};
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
