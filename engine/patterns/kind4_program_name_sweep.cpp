// Kind 4: a program name swept through the class keys of all roots, the
// program's own key under Software and the five Classes locations.
//   4 xxxx program-name
#include "common/registry_roots.h"
#include "engine/patterns/class_key_phase.h"
#include "engine/patterns/class_sweep_locations.h"
#include "engine/patterns/record_grammar.h"
#include "engine/probes/registry_value_probe.h"

namespace vyr {

namespace {

constexpr std::size_t kClassesLocations = 5;

}  // namespace

void EvaluateProgramNameSweep(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::string id(grammar::Body(sub));
  // Without a name every key would be its parent location, on every machine.
  if (id.empty()) return;
  ProbeClassKeys(finding, id, 2, false, evidence);

  for (const uint32_t root : {kLocalMachine, kCurrentUser, kUsers}) {
    const bool users = root == kUsers;
    const std::string_view prefix = users ? ".DEFAULT\\Software\\" : "Software\\";
    if (users) {
      evidence.registry +=
          ProbeRegistryValue(false, finding, false, root, ".DEFAULT\\Software\\" + id, id, "", "");
    } else {
      evidence.registry +=
          ProbeRegistryValue(false, finding, false, root, "Software\\" + id, "", "", "");
    }
    for (std::size_t i = 0; i < kClassesLocations; ++i) {
      evidence.registry += ProbeRegistryValue(i < 2, finding, false, root,
                                              HookKey(prefix, kHookLocations[i], id), "", "", "");
    }
  }
}

}  // namespace vyr
