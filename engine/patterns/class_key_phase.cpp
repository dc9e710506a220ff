/*
 * Looks for one identifier under five class key names in each of four registry roots and collects
 * what the probes return as evidence. A hit only adds text, so the search always goes through all
 * twenty combinations.
 */
#include "engine/patterns/class_key_phase.h"

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/patterns/class_sweep_locations.h"
#include "engine/probes/registry_value_probe.h"
#include "engine/probes/value_file_probe.h"

namespace vyr {

std::string HookKey(std::string_view prefix, std::string_view location, const std::string& id) {
  std::string key(prefix);
  key += location;
  key += '\\';
  key += id;
  return key;
}

void ProbeClassKeys(Finding& finding, const std::string& id, int countedNames, bool serverProbe,
                    RecordEvidence& evidence) {
  for (const uint32_t root : {kClassesRoot, kCurrentUser, kLocalMachine, kUsers}) {
    for (std::size_t j = 0; j < kClassKeyNames.size(); ++j) {
      // The first name is empty and leaves the identifier directly under the root: j = 0 gives
      // "id", j = 3 gives "CLSID\id", or ".DEFAULT\CLSID\id" under HKU.
      std::string key = j == 0 ? id : std::string(kClassKeyNames[j]) + "\\" + id;
      if (root == kUsers) key = ".DEFAULT\\" + key;
      const std::string found = ProbeRegistryValue(static_cast<int>(j) < countedNames, finding,
                                                   false, root, key, "", "", "");
      evidence.registry += found;
      if (serverProbe && !found.empty() && ToUpper(kClassKeyNames[j]) == "CLSID") {
        // Under HKU too the server key carries no ".DEFAULT\" prefix.
        evidence.file += ProbeValueFile(finding, root, "CLSID\\" + id + "\\InprocServer32", "");
      }
    }
  }
}

}  // namespace vyr
