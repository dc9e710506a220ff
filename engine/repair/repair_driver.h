// The repair exports: back up and remove one Finding's evidence now, and
// retry what is left, deferring it to the fix script.
#pragma once

#include <string>

namespace vyr {

enum class RepairResult {
  kRepaired,       // every item removed, or pending for RepairPending
  kNoSuchFinding,  // no main database, or no Finding at the index
  kBackupFailed,   // a backup was asked for and none could be made: nothing removed
  kPartial,        // some items left in place (the host was told which)
};

// VYR_Repair.
RepairResult RepairFinding(int index, const std::string& backupRoot);

enum class DeferResult {
  kNothingLeft,  // everything pending is gone now
  kDeferred,     // what is still there is in the fix script, read back
  kPartial,      // something could neither be removed nor deferred (the host was told)
};

// VYR_AllRepair.
DeferResult RepairPending();

}  // namespace vyr
