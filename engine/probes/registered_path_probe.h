#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records root\key when its default value (REG_SZ) names `path`.
std::string ProbeRegisteredPath(Finding& finding, uint32_t root, const std::string& key,
                                const std::string& path);

}  // namespace vyr
