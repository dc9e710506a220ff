// The registry value probe: one key, optionally one value and the data it
// must hold; records what it confirms, and for a value of a Run key also the
// program that the value starts (left in the engine's runTargetText).
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

std::string ProbeRegistryValue(bool countCheck, Finding& finding, bool sweepTree, uint32_t root,
                               const std::string& key, const std::string& valueName,
                               const std::string& dataPattern, const std::string& replacement);

}  // namespace vyr
