// Kind 3: the class identifier sweep.
#include "engine/patterns/sub_patterns.h"

namespace vyr {

// Registry kinds find nothing until the registry value probes are in place.
void EvaluateClassSweep(Finding&, std::string_view, RecordEvidence&) {}

}  // namespace vyr
