// The pattern interpreter: one signature record in, at most one reported
// Finding out.
#pragma once

#include <string>

namespace vyr {

// Evaluates one descrambled record on the scan thread: announces it (code 0),
// runs its sub-patterns through the probes, and keeps and reports (code 3)
// its Finding when any evidence was found.
void EvaluateRecord(const std::string& recordText);

}  // namespace vyr
