#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records the file or folder that a REG_SZ value (the default value for an
// empty name) names, through the path probe.
std::string ProbeValueFile(Finding& finding, uint32_t root, const std::string& key,
                           const std::string& valueName);

}  // namespace vyr
