// Kind 1: a registry key or value.
#include "engine/patterns/sub_patterns.h"

namespace vyr {

// Registry kinds find nothing until the registry value probes are in place.
void EvaluateRegistryPattern(Finding&, std::string_view, RecordEvidence&) {}

}  // namespace vyr
