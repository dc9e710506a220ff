// Kind 8: registry keys across their views.
#include "engine/patterns/sub_patterns.h"

namespace vyr {

// Registry kinds find nothing until the registry value probes are in place.
void EvaluateMultiViewRegistry(Finding&, std::string_view, RecordEvidence&) {}

}  // namespace vyr
