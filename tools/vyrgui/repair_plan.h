// The plan shown before a repair starts: for each ticked finding, what the
// repair will do to each of its items, as the engine announced it with the
// finding's report (callback 19), and the same as text for Copy and Save.
#pragma once

#include <string>
#include <vector>

#include "tools/host/findings.h"

namespace vyr::gui {

// Texts in UTF-8. A row per item: the finding, the action (a reset with the
// data it writes), the item; one row for a finding that names no item.
std::vector<std::vector<std::string>> PlanRows(const std::vector<host::FindingCopy>& findings);

// "2 findings, 7 items".
std::string PlanHeading(const std::vector<host::FindingCopy>& findings);

// The plan as a report: a heading, where the backup goes, then per finding
// each action and item.
std::string PlanReport(const std::vector<host::FindingCopy>& findings,
                       const std::string& backupDir);

}  // namespace vyr::gui
