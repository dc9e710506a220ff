// The repair exports: back up and remove one Finding's evidence now, and
// retry what is left, deferring it to the fix script.
#pragma once

#include <string>

namespace vyr {

// VYR_Repair: 4 without a main database or such a Finding, 1 otherwise.
int RepairFinding(int index, const std::string& backupRoot);

// VYR_AllRepair: 5 when fix-script lines were written, 1 otherwise.
int RepairPending();

}  // namespace vyr
