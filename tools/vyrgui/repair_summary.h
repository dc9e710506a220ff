// What one repair run did, from the engine's results and callback codes, and
// the text that tells the user: each item removed, removed at the next start
// of Windows (in the fix script) or left in place with its reason, and the
// findings whose backup could not be made (3) or that the engine refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/repair_outcome.h"

namespace vyr::gui {

struct FindingRepair {
  int32_t index = -1;
  std::string threatName;
  int result = 0;                         // VYR_Repair's result
  std::vector<host::RepairEvent> events;  // its callbacks 4, 9 to 11, 13, 14
};

struct RepairRun {
  std::string backupDir;
  std::vector<FindingRepair> findings;
  int allRepairResult = 1;                         // VYR_AllRepair's result
  std::vector<host::RepairEvent> allRepairEvents;  // its callbacks 12 and 18
  std::string fixScript;                           // where deferred items are written
  std::size_t chosen = 0;                          // findings to repair
  bool stopped = false;                            // by Stop, after `findings`
  bool administrator = true;                       // ran with an administrator's rights
};

struct RepairSummary {
  std::vector<host::FindingOutcome> findings;  // each item's fate, after VYR_AllRepair
  std::vector<host::ItemOutcome> others;       // named by VYR_AllRepair, of no repaired item
  host::RepairTally items;
  int backupFailed = 0;               // findings
  int refused = 0;                    // findings
  bool deferred = false;              // something waits in the fix script for fixer.exe
  std::vector<int32_t> fullyRemoved;  // findings of which every item is gone now
  bool failed() const { return items.left + backupFailed + refused > 0; }
};

RepairSummary Summarise(const RepairRun& run);

// The report shown after a repair: a heading, then per finding what was
// removed and what was left and why. At most maxLines lines of items.
std::string RepairReport(const RepairRun& run, const RepairSummary& summary,
                         std::size_t maxLines = 40);

// The report as rows of the result view: the finding, what happened, the
// item; one row for a finding whose backup failed or that was refused.
std::vector<std::vector<std::string>> RepairRows(const RepairRun& run,
                                                 const RepairSummary& summary);

// The heading of the report: what was removed, deferred and left.
std::string RepairHeading(const RepairSummary& summary);

// One line for the status bar.
std::string RepairStatus(const RepairSummary& summary);

}  // namespace vyr::gui
