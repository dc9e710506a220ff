// The reference sweep: records the registry entries that point at a file
// the scan confirmed, so that they are reported and removed with it.
#pragma once

#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Adds what it finds to the Finding and to the engine's referenceText.
void SweepReferences(Finding& finding, const std::string& path);

}  // namespace vyr
