/*
 * Scans, picks the findings the user named and has the engine back up and remove them, or with
 * --dry-run only shows what would happen. RunRepairCommand loads the ignore list and goes either
 * through Plan and the PrintPlan functions or through Act, the PrintRun functions and ExitCodeOf.
 * Both ways share Chosen, which throws before the first repair if a choice does not fit the scan.
 * Act collects all results and errors in a RepairRun, so that text, JSON and exit code are drawn
 * from the same facts. The order scan, ignore list, choice, repairs, AllRepair, tally, fixer must
 * be kept, as each step works on what the one before left.
 */
#include "tools/vyrscan/repair_command.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>

#include "common/win/handles.h"
#include "tools/host/elevation.h"
#include "tools/host/fixer_schedule.h"
#include "tools/host/host_error.h"
#include "tools/host/repair_outcome.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"

namespace vyr::host {

namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // test a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Why the engine could make no backup under the root: it makes the root
// itself (one level), so a root that is missing afterwards could not be made.
// `path` is `folder` or lies below it, as the text reads (letter case, "/"
// and trailing separators aside); the engine judged it by the objects.
bool Within(std::string path, std::string folder) {
  // Both texts are brought to one form, so "C:/Data/" and "c:\data" compare equal. The cast to
  // unsigned char is needed because tolower is undefined for negative values, which letters beyond
  // ASCII have where char is signed.
  for (std::string* text : {&path, &folder}) {
    for (char& c : *text)
      c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!text->empty() && text->back() == '\\') text->pop_back();
  }
  // A common beginning is not enough; the match must end at a separator. "c:\backups" starts with
  // "c:\back", but the character at position 7 is "u", so it does not lie within. An empty folder
  // is ruled out because every path starts with it.
  return !folder.empty() && path.starts_with(folder) &&
         (path.size() == folder.size() || path[folder.size()] == '\\');
}

// Goes from the most specific cause to the least: the root lies in something the repair removes,
// then the root is missing, then the archive itself failed. Call it after the engine's Repair,
// since a root that is missing earlier may simply not have been made yet.
std::string BackupFailure(const std::string& backupRoot, const std::vector<ItemOutcome>& items) {
  for (const ItemOutcome& e : items) {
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

// The texts of the items with one fate. StepJson calls it once for removed and once for deferred
// items; those left in place go through LeftJson, which adds the reason.
nlohmann::ordered_json Texts(const std::vector<ItemOutcome>& items, ItemFate fate) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ItemOutcome& i : items) {
    if (i.fate == fate) list.push_back(ToUtf8(i.text));
  }
  return list;
}

nlohmann::ordered_json LeftJson(const std::vector<ItemOutcome>& items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ItemOutcome& i : items) {
    if (i.fate == ItemFate::kLeft) {
      // JSON carries the reason's key, for programs to compare; PrintItem shows the wording for
      // people from the same LeftReasonOf.
      list.push_back({{"item", ToUtf8(i.text)}, {"reason", LeftReasonOf(i.code).key}});
    }
  }
  return list;
}

// fixer.exe beside vyrscan.exe for the next start of Windows; the message
// of why it could not be, or empty.
std::string FixerScheduleError(const FixerSchedule& schedule) {
  // A missing fixer.exe is tested first, as the message below speaks of a registry write and takes
  // its cause from status.
  if (schedule.fixerMissing) {
    return "fixer.exe not found beside vyrscan.exe: \"" + schedule.fixerPath + "\"";
  }
  if (schedule.scheduled) return {};
  return std::string("cannot write the RunOnce value HKCU\\") + kRunOnceKey + "\\" + kRunOnceValue +
         ": " + SystemMessage(static_cast<DWORD>(schedule.status));
}

// A --finding: its index and the threat name the user saw there.
struct FindingChoice {
  int index = -1;
  std::string threat;
};

// Splits at the first "=", so "3=Foo=Bar" gives index 3 and the threat "Foo=Bar". "=Foo" and
// "x=Foo" fail on the number, "3" and "3=" on the missing name.
FindingChoice ParseFindingChoice(const std::string& text) {
  const std::size_t equals = text.find('=');
  // Without a "=", equals is npos and substr returns the whole text, so a bare "3" still passes as
  // a number and gets the more helpful second message.
  const std::string number = text.substr(0, equals);
  const bool digits =
      !number.empty() && number.size() <= 9 &&
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    throw HostError("--finding " + text +
                    ": say N=NAME, the index and the threat name of the "
                    "finding; nothing was repaired");
  }
  if (equals == std::string::npos || equals + 1 == text.size()) {
    throw HostError("--finding " + text +
                    ": an index alone may name another threat in this "
                    "scan than in the one you saw; say --finding " +
                    number + "=NAME or --threat NAME; nothing was repaired");
  }
  return {std::stoi(number), text.substr(equals + 1)};
}

// Ends an error message with what the scan did find, in the N=NAME form that --finding takes: "
// (its findings: 0=A, 2=B)". The user can copy a choice from it.
std::string Known(const std::vector<FindingCopy>& findings) {
  std::string known;
  for (const FindingCopy& f : findings) {
    known += (known.empty() ? "" : ", ") + std::to_string(f.index) + "=" + f.threatName;
  }
  return known.empty() ? " (it found nothing)" : " (its findings: " + known + ")";
}

std::string IgnoredError(const std::string& what, const std::string& ignoreList) {
  return what + " is on the ignore list " + ignoreList +
         "; nothing was repaired (take it off the list, or repeat with --no-ignore-list)";
}

// The findings to repair, in the order given; HostError, before anything is
// touched, for a choice this scan does not bear out: an index it did not
// report or that holds another threat now, a threat it did not find, or one
// the ignore list holds back.
std::vector<const FindingCopy*> Chosen(const RepairOptions& options, const ScanPass& pass,
                                       const std::string& ignoreList) {
  // The result points into pass.findings, so the pass must outlive it and its findings must not be
  // added to, removed or moved meanwhile. TakeIgnored therefore has to run before this.
  const std::vector<FindingCopy>& findings = pass.findings;
  std::vector<const FindingCopy*> chosen;
  // Compares addresses, so a finding named by both --finding and --threat, or named twice, is
  // repaired once and keeps its first place in the order.
  const auto choose = [&](const FindingCopy& f) {
    if (std::find(chosen.begin(), chosen.end(), &f) == chosen.end()) chosen.push_back(&f);
  };
  // Ignored findings are not in this vector any more, so --all passes them over without an error.
  // An empty scan gives an empty choice.
  if (options.all) {
    for (const FindingCopy& f : findings) chosen.push_back(&f);
    return chosen;
  }
  for (const std::string& text : options.findings) {
    const FindingChoice choice = ParseFindingChoice(text);
    // Looks for the engine's index, not the position in the vector. If 1 of the findings 0, 1 and
    // 2 is ignored, index 2 stands at position 1.
    const auto it = std::find_if(findings.begin(), findings.end(),
                                 [&](const FindingCopy& f) { return f.index == choice.index; });
    // Looked up as well so that the error can say the ignore list holds the finding back, rather
    // than that the index does not exist.
    const auto held = std::find_if(pass.ignored.begin(), pass.ignored.end(),
                                   [&](const FindingCopy& f) { return f.index == choice.index; });
    if (it == findings.end() && held != pass.ignored.end()) {
      throw HostError(IgnoredError(
          "finding " + std::to_string(choice.index) + " (" + held->threatName + ")", ignoreList));
    }
    if (it == findings.end()) {
      throw HostError("no finding with index " + std::to_string(choice.index) + " in this scan" +
                      Known(findings) + "; nothing was repaired");
    }
    // The index must still belong to the threat the user saw. A scan after a change on the machine
    // may number its findings differently, and the index alone would then remove something else.
    if (it->threatName != choice.threat) {
      throw HostError("finding " + std::to_string(choice.index) + " of this scan is " +
                      it->threatName + ", not " + choice.threat + Known(findings) +
                      "; nothing was repaired");
    }
    choose(*it);
  }
  for (const std::string& threat : options.threats) {
    // The ignore list matters here only if no finding of the threat is left. If one of its two
    // findings is ignored, the other is repaired and no error is raised.
    const auto named = [&](const FindingCopy& f) { return f.threatName == threat; };
    if (std::none_of(findings.begin(), findings.end(), named)) {
      if (std::any_of(pass.ignored.begin(), pass.ignored.end(), named)) {
        throw HostError(IgnoredError("threat " + threat, ignoreList));
      }
      throw HostError("no finding of the threat " + threat + " in this scan" + Known(findings) +
                      "; nothing was repaired");
    }
    for (const FindingCopy& f : findings) {
      if (named(f)) choose(f);
    }
  }
  return chosen;
}

// Built after AllRepair, so the fates are those at the end of the run and not necessarily those
// right after this finding's own repair.
nlohmann::ordered_json StepJson(const FindingOutcome& step) {
  nlohmann::ordered_json j;
  j["index"] = step.index;
  j["threat_name"] = ToUtf8(step.threatName);
  j["result"] = step.result;
  j["items"] = Texts(step.items, ItemFate::kRemoved);
  j["deferred"] = Texts(step.items, ItemFate::kDeferred);
  j["left_in_place"] = LeftJson(step.items);
  return j;
}

// A new ItemFate needs a case here, or its items would be missing from the text output.
void PrintItem(std::ostream& out, const ItemOutcome& item) {
  switch (item.fate) {
    case ItemFate::kRemoved:
      out << "    removed   " << item.text << "\n";
      break;
    case ItemFate::kDeferred:
      out << "    deferred  " << item.text << "  (removed at the next start of Windows)\n";
      break;
    case ItemFate::kLeft:
      out << "    left      " << item.text << "  (" << LeftReasonOf(item.code).text << ")\n";
      break;
  }
}

constexpr char kRefusedMessage[] = "the engine refused to repair a finding of this scan";

// What a repair command did, for its text or JSON and its exit code.
struct RepairRun {
  ScanPass pass;
  // One entry for each finding handed to the engine, whatever the result; after a stop there are
  // fewer of them than `chosen`.
  std::vector<FindingOutcome> findings;
  // Keeps VYR_OK when AllRepair was not called at all; the JSON output tells that case apart by
  // writing null.
  int allRepair = VYR_OK;
  std::vector<ItemOutcome> others;  // named by VYR_AllRepair, of no repaired item
  RepairTally tally;
  bool fixScript = false;
  // Empty unless a fix script exists and --schedule-fixer was given. When set, it may still hold a
  // failed attempt.
  std::optional<FixerSchedule> schedule;
  // Messages for the end of the run; a single one is enough to make the exit code an error.
  std::vector<std::string> errors;
  // Some repair returned a result other than done, partial or backup failed. It is a flag because
  // one fixed message covers all such findings.
  bool refused = false;
  std::size_t chosen = 0;
  bool stopped = false;  // by Ctrl+C, between two findings
  bool administrator = true;
  std::chrono::steady_clock::duration elapsed{};
};

constexpr char kRightsHint[] =
    "vyrscan runs without an administrator's rights: what lies under HKLM, the Windows "
    "folder or Program Files may need them to go; repeat the repair from a command prompt "
    "run as administrator";

RepairRun Act(const RepairOptions& options, const IgnoreUse& ignore) {
  const auto start = std::chrono::steady_clock::now();
  // Must live to the end of the function: the repairs and AllRepair go through its api() and work
  // on the findings of the scan made in it.
  HostSession session(options.common);
  const EngineExports& api = session.api();
  RepairRun run;
  run.pass = RunScanPass(session, options.mainDb, options.processDb);
  // Comes before Chosen, both to keep ignored findings out of the choice and because it takes
  // elements out of the vector that Chosen points into.
  run.pass.ignored = TakeIgnored(ignore, run.pass.findings);
  // A scan cut short may lack findings, so neither --all nor a failed lookup would mean what it
  // says.
  if (run.pass.stopped)
    throw HostError("the scan was stopped before it finished; nothing was repaired");
  const std::vector<const FindingCopy*> chosen = Chosen(options, run.pass, ignore.path);

  // The result is dropped on purpose: it clears out events recorded so far, which would otherwise
  // be counted among the items of the first finding.
  ScanEvents::Get().TakeRepairEvents();
  run.chosen = chosen.size();
  for (const FindingCopy* f : chosen) {
    // Ctrl+C ends the run between findings: a repair once begun is finished.
    if (ScanEvents::Get().Interrupted()) {
      // With three findings chosen and Ctrl+C pressed during the second, the second is finished,
      // the third is not begun, and the error reads "stopped after 2 of 3 findings". During the
      // last one it stops nothing here.
      run.stopped = true;
      break;
    }
    FindingOutcome step;
    step.index = f->index;
    step.threatName = f->threatName;
    // Takes the engine's index, which is why the session of the scan is still in use. An empty
    // backup root asks for a repair without a backup.
    step.result = api.Repair(f->index, options.backupRoot.c_str());
    // The events are taken right after each repair; that alone ties the items to this finding.
    step.items = ItemsOfRepair(ScanEvents::Get().TakeRepairEvents());
    switch (step.result) {
      case VYR_OK:
        break;
      // A failed backup ends only this finding: the loop goes on with the next one, and the
      // message is added to the errors.
      case VYR_BACKUP_FAILED:
        run.errors.push_back(BackupFailure(options.backupRoot, step.items) + "; nothing of [" +
                             std::to_string(step.index) + "] " + step.threatName + " was removed");
        break;
      case VYR_PARTIAL:
        run.errors.push_back("some items of [" + std::to_string(step.index) + "] " +
                             step.threatName + " were left in place");
        break;
      default:
        run.refused = true;
        break;
    }
    run.findings.push_back(std::move(step));
  }
  if (run.stopped) {
    run.errors.push_back("stopped after " + std::to_string(run.findings.size()) + " of " +
                         std::to_string(run.chosen) + " findings");
  }
  // Only after a repair is there anything to retry or defer; what was
  // repaired before a stop is settled too.
  run.allRepair = run.findings.empty() ? VYR_OK : api.AllRepair();
  // Takes the events of AllRepair, so it must follow that call, and it must come before Tally,
  // which counts the findings together with the items that belong to none of them.
  run.others = ApplyAllRepair(run.findings, ScanEvents::Get().TakeRepairEvents());
  run.tally = Tally(run.findings, run.others);
  if (run.allRepair == VYR_PARTIAL) {
    run.errors.push_back(
        "some items are in use and could neither be removed nor written to the fix "
        "script " +
        FixScriptPath(kHostName));
  }
  // Either sign is enough: the result of AllRepair, or an item whose fate is deferred, which waits
  // for the next start of Windows.
  run.fixScript = run.allRepair == VYR_FIX_SCRIPT_WRITTEN || run.tally.deferred > 0;
  // Writes to the registry only at the user's request and only if there is a script for fixer.exe
  // to run.
  if (run.fixScript && options.scheduleFixer) run.schedule = ScheduleFixer(kHostName);
  if (run.schedule && !run.schedule->scheduled) {
    run.errors.push_back(FixerScheduleError(*run.schedule));
  }
  run.administrator = RunsAsAdministrator();
  run.elapsed = std::chrono::steady_clock::now() - start;
  return run;
}

// Something stayed that the account may have been refused.
bool NeedsRights(const RepairRun& run) {
  // An administrator gets no hint, nor does a run in which everything was removed. One deferred
  // item without the rights is enough for it.
  return !run.administrator && run.tally.deferred + run.tally.left > 0;
}

// What the scan found and what the ignore list held back, before a repair's
// own lines.
void PrintScanFindings(const IgnoreUse& ignore, const ScanPass& pass) {
  for (const FindingCopy& f : pass.findings) PrintFinding(std::cout, f);
  PrintIgnored(std::cout, ignore, pass.ignored);
  // The blank line sets the scan apart from what follows and is left out when nothing was printed
  // above.
  if (!pass.findings.empty() || !pass.ignored.empty()) std::cout << "\n";
}

void AddScanFindingsJson(nlohmann::ordered_json& doc, const IgnoreUse& ignore,
                         const ScanPass& pass) {
  // Set as an array first, so that a scan without findings writes [] instead of leaving the field
  // out.
  doc["findings"] = nlohmann::ordered_json::array();
  for (const FindingCopy& f : pass.findings) doc["findings"].push_back(FindingJson(f));
  AddIgnoreJson(doc, ignore, pass.ignored);
}

// A dry run: the scan and the choice of a repair, and what the repair would
// do to each item of the chosen findings, as the engine announced it.
struct PlanRun {
  ScanPass pass;
  // Copies, unlike the pointers in Act, so the plan holds its own data and does not depend on
  // where pass.findings lies once the struct is returned.
  std::vector<FindingCopy> chosen;
  std::chrono::steady_clock::duration elapsed{};
};

// Calls neither Repair nor AllRepair; the planned actions came with the findings of the scan. As
// the choice goes through Chosen, a dry run rejects the same wrong names and indexes as the real
// one.
PlanRun Plan(const RepairOptions& options, const IgnoreUse& ignore) {
  const auto start = std::chrono::steady_clock::now();
  HostSession session(options.common);
  PlanRun run;
  run.pass = RunScanPass(session, options.mainDb, options.processDb);
  run.pass.ignored = TakeIgnored(ignore, run.pass.findings);
  if (run.pass.stopped) throw HostError("the scan was stopped before it finished");
  for (const FindingCopy* f : Chosen(options, run.pass, ignore.path)) run.chosen.push_back(*f);
  run.elapsed = std::chrono::steady_clock::now() - start;
  return run;
}

std::size_t ActionCount(const std::vector<FindingCopy>& findings) {
  std::size_t count = 0;
  for (const FindingCopy& f : findings) count += f.actions.size();
  return count;
}

void PrintPlanJson(const RepairOptions& options, const IgnoreUse& ignore, const PlanRun& run) {
  nlohmann::ordered_json doc = DocumentHead("repair", "finished");
  doc["dry_run"] = true;
  // Speaks of all findings that are not ignored, chosen or not, and so agrees with the exit code
  // of a dry run.
  doc["threats_found"] = !run.pass.findings.empty();
  AddScanPassJson(doc, run.pass);
  doc["elapsed_seconds"] = std::chrono::duration<double>(run.elapsed).count();
  AddScanFindingsJson(doc, ignore, run.pass);
  doc["backup_root"] = PathOrNull(options.backupRoot);
  doc["findings_chosen"] = run.chosen.size();
  doc["plan"] = nlohmann::ordered_json::array();
  for (const FindingCopy& f : run.chosen) {
    doc["plan"].push_back({{"index", f.index},
                           {"threat_name", ToUtf8(f.threatName)},
                           {"items", ActionsJson(f.actions)}});
  }
  doc["items_planned"] = ActionCount(run.chosen);
  PrintJson(std::cout, doc);
}

void PrintPlanText(const RepairOptions& options, const IgnoreUse& ignore, const PlanRun& run) {
  PrintScanFindings(ignore, run.pass);
  for (const FindingCopy& f : run.chosen) {
    std::cout << "plan [" << f.index << "] " << f.threatName << "\n";
    for (const PlannedAction& a : f.actions) {
      // Wide enough for the longest action, "remove hosts entry".
      std::cout << "    " << a.action
                << std::string(a.action.size() < 20 ? 20 - a.action.size() : 2, ' ') << a.object;
      if (a.action == VYR_ACTION_RESET_VALUE) std::cout << "  (to \"" << a.data << "\")";
      std::cout << "\n";
    }
  }
  // --quiet drops the summary, but not the findings or the plan.
  if (!options.common.quiet) {
    if (!run.chosen.empty()) std::cout << "\n";
    PrintScanSummary(std::cout, run.pass, run.elapsed);
    std::cout << "dry run: " << Plural(static_cast<int>(run.chosen.size()), "finding", "findings")
              << " chosen, " << Plural(static_cast<int>(ActionCount(run.chosen)), "item", "items")
              << " to repair"
              << (options.backupRoot.empty() ? ", without a backup"
                                             : ", backed up in " + options.backupRoot)
              << "; nothing was changed\n";
  }
  std::cout.flush();
}

void PrintRunJson(const RepairOptions& options, const IgnoreUse& ignore, const RepairRun& run) {
  const bool failed = run.refused || !run.errors.empty();
  // "stopped" is tested first because a stopped run has an error message as well; it keeps its own
  // outcome and still carries the `error` field.
  nlohmann::ordered_json doc = DocumentHead("repair", run.stopped ? "stopped"
                                                      : failed    ? "error"
                                                                  : "finished");
  if (failed) {
    std::string message;
    for (const std::string& e : run.errors) message += (message.empty() ? "" : "; ") + e;
    // The refusal is kept outside `errors`, so it is joined on here; ExitCodeOf likewise prints it
    // separately.
    if (run.refused) message += std::string(message.empty() ? "" : "; ") + kRefusedMessage;
    doc["error"] = ToUtf8(message);
  }
  doc["threats_found"] = !run.pass.findings.empty();
  AddScanPassJson(doc, run.pass);
  doc["elapsed_seconds"] = std::chrono::duration<double>(run.elapsed).count();
  AddScanFindingsJson(doc, ignore, run.pass);
  doc["backup_root"] = PathOrNull(options.backupRoot);
  doc["findings_chosen"] = run.chosen;
  doc["repairs"] = nlohmann::ordered_json::array();
  for (const FindingOutcome& step : run.findings) doc["repairs"].push_back(StepJson(step));
  // null says that AllRepair was not called, which a plain VYR_OK would hide.
  doc["all_repair_result"] = run.findings.empty() ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(run.allRepair);
  doc["not_deferred"] = LeftJson(run.others);
  doc["items_removed"] = run.tally.removed;
  doc["items_deferred"] = run.tally.deferred;
  doc["items_left_in_place"] = run.tally.left;
  doc["fix_script_written"] = run.fixScript;
  doc["fix_script"] = run.fixScript ? PathOrNull(FixScriptPath(kHostName)) : nullptr;
  // True only if scheduling was asked for and worked. The other two cases both give false and a
  // null command; a failed attempt shows up in `error`.
  const bool scheduled = run.schedule && run.schedule->scheduled;
  doc["administrator"] = run.administrator;
  doc["fixer_scheduled"] = scheduled;
  doc["fixer_command"] = scheduled ? PathOrNull(run.schedule->command) : nullptr;
  PrintJson(std::cout, doc);
}

void PrintRunText(const RepairOptions& options, const IgnoreUse& ignore, const RepairRun& run) {
  PrintScanFindings(ignore, run.pass);
  for (const FindingOutcome& step : run.findings) {
    std::cout << "repair [" << step.index << "] " << step.threatName << "\n";
    for (const ItemOutcome& item : step.items) PrintItem(std::cout, item);
  }
  for (const ItemOutcome& item : run.others) PrintItem(std::cout, item);
  if (!options.common.quiet) {
    if (!run.findings.empty()) std::cout << "\n";
    PrintScanSummary(std::cout, run.pass, run.elapsed);
    std::cout << Plural(static_cast<int>(run.findings.size()), "finding", "findings")
              << " repaired: " << run.tally.removed << " removed, " << run.tally.deferred
              << " removed at the next start of Windows, " << run.tally.left << " left in place"
              << (options.backupRoot.empty() ? "; no backup" : "; backups in " + options.backupRoot)
              << "\n";
  }
  // Printed even with --quiet, since the repair is not complete until the script has run.
  if (run.fixScript) {
    std::cout << "some items are in use and could not be removed: a fix script was written to "
              << FixScriptPath(kHostName) << "\n";
    // Three cases: scheduled, not asked for, and asked for but failed. The last prints nothing
    // here, because Act has put its message among the errors that ExitCodeOf writes.
    if (run.schedule && run.schedule->scheduled) {
      std::cout << "fixer.exe will run it at the next start of Windows: " << run.schedule->command
                << "\n";
    } else if (!run.schedule) {
      std::cout << "run it with `fixer.exe " << kHostName
                << "` once they are free, or repeat with --schedule-fixer to run it at the "
                   "next start of Windows\n";
    }
  }
  // Sends the text out before ExitCodeOf writes to standard error, so that on a console the errors
  // come last.
  std::cout.flush();
}

// Findings give the exit code for threats even if all of them were removed, because it tells what
// the scan found. Any error or refusal overrides that: two findings removed give 1, but one of
// them left in part gives 2.
int ExitCodeOf(const RepairRun& run) {
  int exit = run.pass.findings.empty() ? kExitClean : kExitThreats;
  if (NeedsRights(run)) std::cerr << "vyrscan: " << kRightsHint << "\n";
  for (const std::string& e : run.errors) {
    std::cerr << "vyrscan: error: " << e << "\n";
    exit = kExitError;
  }
  if (run.refused) {
    std::cerr << "vyrscan: error: " << kRefusedMessage << "\n";
    exit = kExitError;
  }
  return exit;
}

}  // namespace

CLI::App* AddRepairCommand(CLI::App& app, RepairOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "repair", "Scan, then back up and remove the chosen findings (or all of them)");
  cmd->add_option("--db", options.mainDb, "Main database")->required();
  cmd->add_option("--process-db", options.processDb,
                  "Process database: also scan (and repair) the running programs");
  // Required although it may be empty, so going without a backup has to be said outright with "".
  cmd->add_option("--backup-root", options.backupRoot,
                  "Folder for the backup archives (\"\": make no backup)")
      ->required();
  CLI::Option* all = cmd->add_flag("--all", options.all, "Repair every finding");
  CLI::Option* finding =
      cmd->add_option("--finding", options.findings,
                      "N=NAME: the finding of index N, which must be of the threat NAME "
                      "(repeatable)")
          ->expected(1, -1);
  CLI::Option* threat =
      cmd->add_option("--threat", options.threats, "Every finding of the threat NAME (repeatable)")
          ->expected(1, -1);
  // Chosen returns early for --all and would not look at the other two. --finding and --threat may
  // be combined with each other.
  all->excludes(finding);
  all->excludes(threat);
  cmd->add_flag("--dry-run", options.dryRun,
                "Scan and show what the repair would do to each item; change nothing");
  cmd->add_flag("--schedule-fixer", options.scheduleFixer,
                "When a fix script is written, run fixer.exe at the next start of Windows");
  AddIgnoreOptions(*cmd, options.ignore);
  AddCommonOptions(*cmd, options.common);
  return cmd;
}

int RunRepairCommand(const RepairOptions& options) {
  // The parser knows which options exclude each other, but not that one of the three is needed.
  // Checking it here fails before the ignore list is read and the scan begins.
  if (!options.all && options.findings.empty() && options.threats.empty()) {
    throw HostError("say which findings to repair: --all, --threat NAME or --finding N=NAME");
  }
  // Loaded ahead of the scan, so a list that exists but cannot be read ends the command before the
  // engine starts.
  const IgnoreUse ignore = LoadIgnoreUse(options.ignore);
  if (options.dryRun) {
    const PlanRun plan = Plan(options, ignore);
    if (options.common.json) {
      PrintPlanJson(options, ignore, plan);
    } else {
      PrintPlanText(options, ignore, plan);
    }
    return plan.pass.findings.empty() ? kExitClean : kExitThreats;
  }
  const RepairRun run = Act(options, ignore);
  if (options.common.json) {
    PrintRunJson(options, ignore, run);
  } else {
    PrintRunText(options, ignore, run);
  }
  return ExitCodeOf(run);
}

}  // namespace vyr::host
