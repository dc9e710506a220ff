// What one repair run did, from the engine's results and callback codes, and
// the text that tells the user: removed (4), left in place for want of a
// verified copy (9), as a protected object (10) or as a link (11), deferred
// to the fix script (VYR_AllRepair 5), neither removed nor deferred (12),
// and findings whose backup could not be made (3) or that the engine refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/scan_events.h"

namespace vyr::gui {

struct FindingRepair {
  int32_t index = -1;
  std::string threatName;
  int result = 0;                         // VYR_Repair's result
  std::vector<host::RepairEvent> events;  // its callbacks 4, 9, 10, 11
};

struct RepairRun {
  std::string backupDir;
  std::vector<FindingRepair> findings;
  int allRepairResult = 1;                     // VYR_AllRepair's result
  std::vector<host::RepairEvent> notDeferred;  // its callbacks 12
  std::string fixScript;                       // where deferred items are written
};

struct RepairSummary {
  int removed = 0;
  int noCopy = 0;
  int protectedItems = 0;
  int links = 0;
  int changed = 0;  // not the object copied (changed, replaced, added to), or not named exactly
  int notDeferred = 0;
  int backupFailed = 0;               // findings
  int refused = 0;                    // findings
  bool deferred = false;              // something waits in the fix script for fixer.exe
  std::vector<int32_t> fullyRemoved;  // findings with nothing left in place
  bool failed() const {
    return noCopy + protectedItems + links + changed + notDeferred + backupFailed + refused > 0;
  }
};

RepairSummary Summarise(const RepairRun& run);

// The report shown after a repair: a heading, then per finding what was
// removed and what was left and why. At most maxLines lines of items.
std::string RepairReport(const RepairRun& run, const RepairSummary& summary,
                         std::size_t maxLines = 40);

// One line for the status bar.
std::string RepairStatus(const RepairSummary& summary);

}  // namespace vyr::gui
