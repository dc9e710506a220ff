#pragma once

namespace vyr {

// Snapshots the running processes and their modules into the engine's
// process records, explorer record and module-ending list. The NT variant
// prefers the process-status functions, the other one the snapshot
// functions. In loading mode every recorded process and module adds 1 to
// the main pattern count.
void SweepProcesses(bool ntVariant, bool loadingMode);

}  // namespace vyr
