#pragma once

#include <string>

#include "engine/patterns/sub_patterns.h"

namespace vyr {

// The class keys of an identifier in HKCR, HKCU, HKLM and HKU (".DEFAULT\"),
// shared by the class identifier and program name sweeps. Kind 3 counts the
// first three class key names and probes the server file of a CLSID key;
// kind 4 counts the first two.
void ProbeClassKeys(Finding& finding, const std::string& id, int countedNames, bool serverProbe,
                    RecordEvidence& evidence);

// "Software\" + location + "\" + id, with or without ".DEFAULT\" in front.
std::string HookKey(std::string_view prefix, std::string_view location, const std::string& id);

}  // namespace vyr
