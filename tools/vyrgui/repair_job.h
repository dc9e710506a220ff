// A repair as the window runs it on the engine worker: VYR_Repair for each
// ticked finding with the backup folder, then VYR_AllRepair, collecting the
// callbacks of each step.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/engine_library.h"
#include "tools/vyrgui/repair_summary.h"

namespace vyr::gui {

// The name the engine knows vyrgui by: its temporary files and its fix
// script (<system folder>\vyrgui.dat) are named after it.
inline constexpr const char* kHostName = "vyrgui";

struct RepairTarget {
  int32_t index = -1;
  std::string threatName;
};

// `stop` set (Esc, from the window's thread) ends the run between two
// findings: the one in hand is finished, and VYR_AllRepair settles what was
// repaired.
RepairRun RunRepair(const host::EngineExports& api, const std::vector<RepairTarget>& targets,
                    const std::string& backupDir, const std::atomic<bool>& stop);

// Makes the backup folder (and its parents) and proves it can be written
// to. Empty when it can; otherwise why not (UTF-8).
std::string PrepareBackupFolder(const std::string& folder);

}  // namespace vyr::gui
