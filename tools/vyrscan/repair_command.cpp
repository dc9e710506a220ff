#include "tools/vyrscan/repair_command.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "common/win/handles.h"
#include "tools/host/fixer_schedule.h"
#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"

namespace vyr::host {

namespace {

struct RepairStep {
  int32_t index = -1;
  std::string threatName;
  int result = 0;
  std::vector<std::string> items;  // removed (code 4), in order
  std::vector<RepairEvent> left;   // left in place, with the engine's reason
};

// Why the engine left an item in place, as the host tells the user.
const char* LeftReason(int code) {
  switch (code) {
    case VYR_CB_REPAIR_NO_COPY:
      return "no verified backup copy of it could be made";
    case VYR_CB_REPAIR_PROTECTED:
      return "a protected system object";
    case VYR_CB_REPAIR_LINK:
      return "it is, holds, or is reached through a link";
    case VYR_CB_REPAIR_CHANGED:
      return "it is not the object that was copied: changed, replaced or added to since";
    case VYR_CB_REPAIR_NOT_EXACT:
      return "its real name is outside the system code page: it cannot be reached as shown";
    case VYR_CB_REPAIR_NOT_DEFERRED:
      return "it could neither be removed nor written to the fix script";
    default:
      return "left in place";
  }
}

// A short name of the reason for the JSON document.
const char* LeftReasonKey(int code) {
  switch (code) {
    case VYR_CB_REPAIR_NO_COPY:
      return "no_copy";
    case VYR_CB_REPAIR_PROTECTED:
      return "protected";
    case VYR_CB_REPAIR_LINK:
      return "link";
    case VYR_CB_REPAIR_CHANGED:
      return "changed";
    case VYR_CB_REPAIR_NOT_EXACT:
      return "not_exact";
    case VYR_CB_REPAIR_NOT_DEFERRED:
      return "not_deferred";
    default:
      return "left";
  }
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Why the engine could make no backup under the root: it makes the root
// itself (one level), so a root that is missing afterwards could not be made.
// `path` is `folder` or lies below it, as the text reads (letter case, "/"
// and trailing separators aside); the engine judged it by the objects.
bool Within(std::string path, std::string folder) {
  for (std::string* text : {&path, &folder}) {
    for (char& c : *text)
      c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!text->empty() && text->back() == '\\') text->pop_back();
  }
  return !folder.empty() && path.starts_with(folder) &&
         (path.size() == folder.size() || path[folder.size()] == '\\');
}

std::string BackupFailure(const std::string& backupRoot, const std::vector<RepairEvent>& left) {
  for (const RepairEvent& e : left) {
    if (e.code == VYR_CB_REPAIR_NO_COPY && Within(backupRoot, e.text)) {
      return "the backup folder \"" + backupRoot + "\" lies inside \"" + e.text +
             "\", which the repair would remove with the backups in it";
    }
  }
  if (!IsFolder(backupRoot)) {
    return "the backup folder \"" + backupRoot +
           "\" cannot be created (is its parent folder there? is the path under a file, or on "
           "a drive that does not exist?)";
  }
  return "the backup archive could not be written or read back in \"" + backupRoot +
         "\" (is the disk full, or the path too long?)";
}

nlohmann::ordered_json LeftJson(const std::vector<RepairEvent>& left) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RepairEvent& e : left) {
    list.push_back({{"item", ToUtf8(e.text)}, {"reason", LeftReasonKey(e.code)}});
  }
  return list;
}

void Split(std::vector<RepairEvent> events, RepairStep& step) {
  for (RepairEvent& e : events) {
    if (e.code == VYR_CB_REPAIR_ITEM) {
      step.items.push_back(std::move(e.text));
    } else {
      step.left.push_back(std::move(e));
    }
  }
}

// fixer.exe beside vyrscan.exe for the next start of Windows; the message
// of why it could not be, or empty.
std::string FixerScheduleError(const FixerSchedule& schedule) {
  if (schedule.fixerMissing) {
    return "fixer.exe not found beside vyrscan.exe: \"" + schedule.fixerPath + "\"";
  }
  if (schedule.scheduled) return {};
  return std::string("cannot write the RunOnce value HKCU\\") + kRunOnceKey + "\\" + kRunOnceValue +
         ": " + SystemMessage(static_cast<DWORD>(schedule.status));
}

// The findings to repair, in the order given; HostError for an index this
// scan did not report or the ignore list holds back, before anything is
// touched.
std::vector<const FindingCopy*> Chosen(const RepairOptions& options, const ScanPass& pass,
                                       const std::string& ignoreList) {
  const std::vector<FindingCopy>& findings = pass.findings;
  std::vector<const FindingCopy*> chosen;
  if (options.all) {
    for (const FindingCopy& f : findings) chosen.push_back(&f);
    return chosen;
  }
  for (const int index : options.indices) {
    const auto it = std::find_if(findings.begin(), findings.end(),
                                 [&](const FindingCopy& f) { return f.index == index; });
    const auto held = std::find_if(pass.ignored.begin(), pass.ignored.end(),
                                   [&](const FindingCopy& f) { return f.index == index; });
    if (it == findings.end() && held != pass.ignored.end()) {
      throw HostError("finding " + std::to_string(index) + " (" + held->threatName +
                      ") is on the ignore list " + ignoreList +
                      "; nothing was repaired (take it off the list, or repeat with "
                      "--no-ignore-list)");
    }
    if (it == findings.end()) {
      std::string known;
      for (const FindingCopy& f : findings) {
        known += (known.empty() ? "" : ", ") + std::to_string(f.index);
      }
      throw HostError(
          "no finding with index " + std::to_string(index) + " in this scan" +
          (known.empty() ? std::string(" (it found nothing)") : " (its findings: " + known + ")") +
          "; nothing was repaired");
    }
    if (std::find(chosen.begin(), chosen.end(), &*it) == chosen.end()) chosen.push_back(&*it);
  }
  return chosen;
}

nlohmann::ordered_json StepJson(const RepairStep& step) {
  nlohmann::ordered_json j;
  j["index"] = step.index;
  j["threat_name"] = ToUtf8(step.threatName);
  j["result"] = step.result;
  j["items"] = nlohmann::ordered_json::array();
  for (const std::string& item : step.items) j["items"].push_back(ToUtf8(item));
  j["left_in_place"] = LeftJson(step.left);
  return j;
}

constexpr char kRefusedMessage[] = "the engine refused to repair a finding of this scan";

}  // namespace

CLI::App* AddRepairCommand(CLI::App& app, RepairOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "repair", "Scan, then back up and remove the chosen findings (or all of them)");
  cmd->add_option("--db", options.mainDb, "Main database")->required();
  cmd->add_option("--process-db", options.processDb,
                  "Process database: also scan (and repair) the running programs");
  cmd->add_option("--backup-root", options.backupRoot,
                  "Folder for the backup archives (\"\": make no backup)")
      ->required();
  CLI::Option* all = cmd->add_flag("--all", options.all, "Repair every finding");
  CLI::Option* finding =
      cmd->add_option("--finding", options.indices, "Index of a finding to repair (repeatable)")
          ->expected(1, -1);
  all->excludes(finding);
  cmd->add_flag("--schedule-fixer", options.scheduleFixer,
                "When a fix script is written, run fixer.exe at the next start of Windows");
  AddIgnoreOptions(*cmd, options.ignore);
  AddCommonOptions(*cmd, options.common);
  return cmd;
}

int RunRepairCommand(const RepairOptions& options) {
  if (!options.all && options.indices.empty()) {
    throw HostError("say which findings to repair: --all or --finding N");
  }
  const auto start = std::chrono::steady_clock::now();
  const IgnoreUse ignore = LoadIgnoreUse(options.ignore);
  HostSession session(options.common);
  const EngineExports& api = session.api();
  ScanPass pass = RunScanPass(session, options.mainDb, options.processDb);
  pass.ignored = TakeIgnored(ignore, pass.findings);
  if (pass.stopped)
    throw HostError("the scan was stopped before it finished; nothing was repaired");
  const std::vector<const FindingCopy*> chosen = Chosen(options, pass, ignore.path);

  ScanEvents::Get().TakeRepairEvents();
  std::vector<RepairStep> steps;
  bool refused = false;
  std::vector<std::string> errors;
  for (const FindingCopy* f : chosen) {
    RepairStep step;
    step.index = f->index;
    step.threatName = f->threatName;
    step.result = api.Repair(f->index, options.backupRoot.c_str());
    Split(ScanEvents::Get().TakeRepairEvents(), step);
    switch (step.result) {
      case VYR_OK:
        break;
      case VYR_BACKUP_FAILED:
        errors.push_back(BackupFailure(options.backupRoot, step.left) + "; nothing of [" +
                         std::to_string(step.index) + "] " + step.threatName + " was removed");
        break;
      case VYR_PARTIAL:
        errors.push_back("some items of [" + std::to_string(step.index) + "] " + step.threatName +
                         " were left in place");
        break;
      default:
        refused = true;
        break;
    }
    steps.push_back(std::move(step));
  }
  // Only after a repair is there anything to retry or defer.
  const int allRepair = steps.empty() ? VYR_OK : api.AllRepair();
  std::vector<RepairEvent> notDeferred = ScanEvents::Get().TakeRepairEvents();
  if (allRepair == VYR_PARTIAL) {
    errors.push_back(
        "some items are in use and could neither be removed nor written to the fix "
        "script " +
        FixScriptPath(kHostName));
  }
  const bool fixScript =
      allRepair == VYR_FIX_SCRIPT_WRITTEN ||
      (allRepair == VYR_PARTIAL &&
       GetFileAttributesA(FixScriptPath(kHostName).c_str()) != INVALID_FILE_ATTRIBUTES);
  std::optional<FixerSchedule> schedule;
  if (fixScript && options.scheduleFixer) schedule = ScheduleFixer(kHostName);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  if (options.common.json) {
    const bool failed = refused || !errors.empty() || (schedule && !schedule->scheduled);
    nlohmann::ordered_json doc = DocumentHead("repair", failed ? "error" : "finished");
    if (failed) {
      std::string message;
      for (const std::string& e : errors) message += (message.empty() ? "" : "; ") + e;
      if (refused) message += std::string(message.empty() ? "" : "; ") + kRefusedMessage;
      if (schedule && !schedule->scheduled) {
        message += (message.empty() ? "" : "; ") + FixerScheduleError(*schedule);
      }
      doc["error"] = ToUtf8(message);
    }
    doc["threats_found"] = !pass.findings.empty();
    AddScanPassJson(doc, pass);
    doc["elapsed_seconds"] = std::chrono::duration<double>(elapsed).count();
    doc["findings"] = nlohmann::ordered_json::array();
    for (const FindingCopy& f : pass.findings) doc["findings"].push_back(FindingJson(f));
    AddIgnoreJson(doc, ignore, pass.ignored);
    doc["backup_root"] = PathOrNull(options.backupRoot);
    doc["repairs"] = nlohmann::ordered_json::array();
    for (const RepairStep& step : steps) doc["repairs"].push_back(StepJson(step));
    doc["all_repair_result"] =
        steps.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(allRepair);
    doc["not_deferred"] = LeftJson(notDeferred);
    doc["fix_script_written"] = fixScript;
    doc["fix_script"] = fixScript ? PathOrNull(FixScriptPath(kHostName)) : nullptr;
    doc["fixer_scheduled"] = schedule && schedule->scheduled;
    doc["fixer_command"] =
        schedule && schedule->scheduled ? PathOrNull(schedule->command) : nullptr;
    PrintJson(std::cout, doc);
  } else {
    for (const FindingCopy& f : pass.findings) PrintFinding(std::cout, f);
    PrintIgnored(std::cout, ignore, pass.ignored);
    if (!pass.findings.empty() || !pass.ignored.empty()) std::cout << "\n";
    for (const RepairStep& step : steps) {
      std::cout << "repair [" << step.index << "] " << step.threatName << "\n";
      for (const std::string& item : step.items) std::cout << "    item      " << item << "\n";
      for (const RepairEvent& e : step.left) {
        std::cout << "    left      " << e.text << "  (" << LeftReason(e.code) << ")\n";
      }
    }
    for (const RepairEvent& e : notDeferred) {
      std::cout << "    left      " << e.text << "  (" << LeftReason(e.code) << ")\n";
    }
    if (!options.common.quiet) {
      if (!steps.empty()) std::cout << "\n";
      PrintScanSummary(std::cout, pass, elapsed);
      std::cout << Plural(static_cast<int>(steps.size()), "finding", "findings") << " repaired"
                << (options.backupRoot.empty() ? ", no backup"
                                               : ", backups in " + options.backupRoot)
                << "\n";
    }
    if (fixScript) {
      std::cout << "some items are in use and could not be removed: a fix script was written to "
                << FixScriptPath(kHostName) << "\n";
      if (schedule && schedule->scheduled) {
        std::cout << "fixer.exe will run it at the next start of Windows: " << schedule->command
                  << "\n";
      } else if (!schedule) {
        std::cout << "run it with `fixer.exe " << kHostName
                  << "` once they are free, or repeat with --schedule-fixer to run it at the "
                     "next start of Windows\n";
      }
    }
    std::cout.flush();
  }
  int exit = pass.findings.empty() ? kExitClean : kExitThreats;
  if (schedule && !schedule->scheduled) {
    std::cerr << "vyrscan: error: " << FixerScheduleError(*schedule) << "\n";
    exit = kExitError;
  }
  for (const std::string& e : errors) {
    std::cerr << "vyrscan: error: " << e << "\n";
    exit = kExitError;
  }
  if (refused) {
    std::cerr << "vyrscan: error: " << kRefusedMessage << "\n";
    exit = kExitError;
  }
  return exit;
}

}  // namespace vyr::host
