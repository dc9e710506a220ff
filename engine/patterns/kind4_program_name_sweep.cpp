// Kind 4: the program name sweep.
#include "engine/patterns/sub_patterns.h"

namespace vyr {

// Registry kinds find nothing until the registry value probes are in place.
void EvaluateProgramNameSweep(Finding&, std::string_view, RecordEvidence&) {}

}  // namespace vyr
