#include "engine/probes/reference_sweep.h"

namespace vyr {

// The registry locations are searched once the registry probes exist; until
// then a confirmed file brings no references along.
void SweepReferences(Finding&, const std::string&) {}

}  // namespace vyr
