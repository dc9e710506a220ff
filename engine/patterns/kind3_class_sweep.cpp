// Kind 3: a class identifier swept through the class keys of all roots and
// twenty-five hook locations under Software (user, machine, default user).
//   3 xxxx identifier
#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/patterns/class_key_phase.h"
#include "engine/patterns/class_sweep_locations.h"
#include "engine/patterns/record_grammar.h"
#include "engine/probes/registry_value_probe.h"
#include "engine/probes/value_file_probe.h"

namespace vyr {

void EvaluateClassSweep(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::string id(grammar::Body(sub));
  // Without an identifier every key would be its parent location (HKCR,
  // CLSID, Uninstall ...), which every machine has.
  if (id.empty()) return;
  ProbeClassKeys(finding, id, 3, true, evidence);

  for (const uint32_t root : {kCurrentUser, kLocalMachine}) {
    for (std::size_t i = 0; i < kHookLocations.size(); ++i) {
      const std::string key = HookKey("Software\\", kHookLocations[i], id);
      const std::string found = ProbeRegistryValue(i < 3, finding, false, root, key, "", "", "");
      evidence.registry += found;
      if (!found.empty() && ToUpper(kHookLocations[i]) == "CLASSES\\CLSID") {
        evidence.file += ProbeValueFile(finding, root, key + "\\InprocServer32", "");
      }
      const std::string location = "Software\\" + std::string(kHookLocations[i]);
      evidence.registry += ProbeRegistryValue(i < 2, finding, false, root, location, id, "", "");
    }
  }
  for (std::size_t i = 0; i < kHookLocations.size(); ++i) {
    const std::string key = HookKey(".DEFAULT\\Software\\", kHookLocations[i], id);
    evidence.registry += ProbeRegistryValue(i < 2, finding, false, kUsers, key, "", "", "");
    const std::string location = ".DEFAULT\\Software\\" + std::string(kHookLocations[i]);
    evidence.registry += ProbeRegistryValue(i < 2, finding, false, kUsers, location, id, "", "");
  }
}

}  // namespace vyr
