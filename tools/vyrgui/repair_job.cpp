/*
 * Runs the chosen repairs one after another through the engine's function table and gathers each
 * step's result and callback events into a RepairRun, which it returns without judging it. A
 * separate check creates the backup folder level by level and tries a write there. The two share
 * no state; the event collector, however, is one object for the whole program.
 */
#include "tools/vyrgui/repair_job.h"

#include "tools/host/elevation.h"

#include <windows.h>

#include "common/win/handles.h"
#include "tools/host/fixer_schedule.h"
#include "tools/host/scan_events.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

RepairRun RunRepair(const host::EngineExports& api, const std::vector<RepairTarget>& targets,
                    const std::string& backupDir, const std::atomic<bool>& stop) {
  host::ScanEvents& events = host::ScanEvents::Get();
  RepairRun run;
  run.backupDir = backupDir;
  run.fixScript = host::FixScriptPath(kHostName);
  // The result is dropped on purpose: events from before this run must not be counted with the
  // first finding.
  events.TakeRepairEvents();
  run.chosen = targets.size();
  for (const RepairTarget& t : targets) {
    // Stopped after two of five, the run holds two findings and chosen stays 5, which is how the
    // report can tell both numbers.
    if (stop) {
      run.stopped = true;
      break;
    }
    FindingRepair f;
    f.index = t.index;
    f.threatName = t.threatName;
    f.result = api.Repair(t.index, backupDir.c_str());
    f.events = events.TakeRepairEvents();
    run.findings.push_back(std::move(f));
  }
  // Only after a repair is there anything to retry or defer.
  run.allRepairResult = run.findings.empty() ? VYR_OK : api.AllRepair();
  run.allRepairEvents = events.TakeRepairEvents();
  run.administrator = host::RunsAsAdministrator();
  return run;
}

std::string PrepareBackupFolder(const std::string& folder) {
  if (folder.empty()) return text::kReasonNoFolder;
  // Each level in turn: the engine itself makes only the last one.
  for (std::size_t at = folder.find_first_of("\\/", 3);; at = folder.find_first_of("\\/", at + 1)) {
    // For C:\a\b the search starts behind the drive's root, so the parts are C:\a and then, with
    // at at npos, the whole path.
    const std::string part = folder.substr(0, at);
    const DWORD a = GetFileAttributesA(part.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      // A folder that appeared between the check and this call is as good as one made here.
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return AnsiToUtf8(host::SystemMessage(GetLastError()));
      }
    } else if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      return text::Format(text::kReasonNotAFolder, {AnsiToUtf8(part)});
    }
    if (at == std::string::npos) break;
  }
  // A new file of a name of this run's own: a file of the folder's own is
  // never opened, let alone replaced.
  const std::string probe = folder + "\\vyrgui-write-test-" +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount()) + ".tmp";
  const win::UniqueFile file(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                         nullptr));
  if (!file) return AnsiToUtf8(host::SystemMessage(GetLastError()));
  return {};
}

}  // namespace vyr::gui
