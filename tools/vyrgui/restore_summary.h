// The message shown after a restore, from what the engine said it did
// (tools/host/restore_events.h): what was put back, what was kept and where
// the backup's copy went, and what was not restored and why. A message box
// must fit on the screen: each list shows at most maxLines lines, the three
// together at most twice that, and each says how many more there are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/host/restore_events.h"

namespace vyr::gui {

// threat, archive and every text of report in UTF-8.
std::string RestoreReportText(host::RestoreStatus status, const host::RestoreReport& report,
                              const std::string& threat, const std::string& archive,
                              std::size_t maxLines = 15);

// The report as rows of the result view: what happened, the object, and
// where the backup's copy went or why it was not restored. UTF-8 in and out.
std::vector<std::vector<std::string>> RestoreRows(const host::RestoreReport& report);

// One line for the status bar: the three counts.
std::string RestoreStatusText(const host::RestoreReport& report);

// The window title's ending: "restore done", "restore partial", "nothing restored".
const char* RestoreTitle(host::RestoreStatus status);

}  // namespace vyr::gui
