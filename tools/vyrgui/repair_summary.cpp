/*
 * Summarise turns the raw results and events of a run into a fate for each item, with counts; the
 * other functions only word that summary. Callers therefore summarise once and pass the same run
 * along with its summary to RepairReport and RepairRows, since the backup folder, the stop state
 * and the fix script's path stay in the run. The text report is cut at a number of lines, the rows
 * are not.
 */
#include "tools/vyrgui/repair_summary.h"

#include <algorithm>

#include "tools/vyrgui/texts.h"
#include "vyr/engine.h"

namespace vyr::gui {

namespace {

// The kLeft case leaves the switch for the last return, which looks up the reason from the item's
// code.
std::string ItemLine(const host::ItemOutcome& item) {
  switch (item.fate) {
    case host::ItemFate::kRemoved:
      return text::Format(text::kRepairRemoved, {item.text});
    case host::ItemFate::kDeferred:
      return text::Format(text::kRepairDeferredItem, {item.text});
    case host::ItemFate::kLeft:
      break;
  }
  return text::Format(text::kRepairLeft, {item.text, host::LeftReasonOf(item.code).text});
}

// Both templates are given the same three values in the same order: removed, left, deferred.
std::string Heading(const RepairSummary& s) {
  return text::Format(s.items.deferred ? text::kRepairHeadingDeferred : text::kRepairHeading,
                      {std::to_string(s.items.removed), std::to_string(s.items.left),
                       std::to_string(s.items.deferred)});
}

}  // namespace

// The order matters: the per-finding outcomes come first, VYR_AllRepair's events are applied to
// them next, and only then are the tally and the fully removed findings worked out, so that both
// see the final fates.
RepairSummary Summarise(const RepairRun& run) {
  RepairSummary s;
  for (const FindingRepair& f : run.findings) {
    s.findings.push_back({f.index, f.threatName, f.result, host::ItemsOfRepair(f.events)});
    switch (f.result) {
      // A partial repair is no refusal: what it could not do shows in the fates of its items.
      case VYR_OK:
      case VYR_PARTIAL:
        break;
      case VYR_BACKUP_FAILED:
        ++s.backupFailed;
        break;
      default:
        ++s.refused;
        break;
    }
  }
  s.others = host::ApplyAllRepair(s.findings, run.allRepairEvents);
  s.items = host::Tally(s.findings, s.others);
  // A written fix script counts as deferred work even when no single item is marked so.
  s.deferred = s.items.deferred > 0 || run.allRepairResult == VYR_FIX_SCRIPT_WRITTEN;
  for (const host::FindingOutcome& f : s.findings) {
    if (f.result != VYR_OK) continue;
    // True for an empty list as well, so a finding that succeeded without naming an item counts as
    // fully removed.
    if (std::all_of(f.items.begin(), f.items.end(), [](const host::ItemOutcome& i) {
          return i.fate == host::ItemFate::kRemoved;
        })) {
      s.fullyRemoved.push_back(f.index);
    }
  }
  return s;
}

std::string RepairReport(const RepairRun& run, const RepairSummary& summary, std::size_t maxLines) {
  std::string report = Heading(summary);
  if (run.stopped) {
    report += " " + text::Format(text::kRepairStopped,
                                 {std::to_string(run.findings.size()), std::to_string(run.chosen)});
  }
  report += "\n";
  if (!run.backupDir.empty()) report += text::Format(text::kRepairBackupIn, {run.backupDir}) + "\n";
  report += "\n";
  std::size_t lines = 0, hidden = 0;
  // Finding names, failures and items share one allowance. With maxLines at 40 and 45 lines to
  // add, 40 are written and hidden ends at 5, which the closing line reports. The heading and the
  // notes after the list are not counted.
  auto add = [&](const std::string& line) {
    if (lines < maxLines) {
      report += line + "\n";
      ++lines;
    } else {
      ++hidden;
    }
  };
  for (const host::FindingOutcome& f : summary.findings) {
    if (f.result == VYR_BACKUP_FAILED) {
      add(text::Format(text::kRepairBackupFailed, {f.threatName, run.backupDir}));
      // Skips the item list: a finding whose backup failed gets this one line, as does a refused
      // one below.
      continue;
    }
    if (f.result != VYR_OK && f.result != VYR_PARTIAL) {
      add(text::Format(text::kRepairRefused, {f.threatName}));
      continue;
    }
    add(text::Format(text::kRepairFinding, {f.threatName}));
    for (const host::ItemOutcome& item : f.items) add(ItemLine(item));
  }
  for (const host::ItemOutcome& item : summary.others) add(ItemLine(item));
  if (hidden) report += text::Format(text::kRepairMore, {std::to_string(hidden)}) + "\n";
  if (summary.deferred) {
    report += "\n" + text::Format(text::kRepairDeferred, {run.fixScript}) + "\n";
  }
  // What stayed may have needed rights this account did not have.
  if (!run.administrator && summary.items.deferred + summary.items.left > 0) {
    report += "\n" + std::string(text::kRepairNeedsRights) + "\n";
  }
  return report;
}

std::vector<std::vector<std::string>> RepairRows(const RepairRun& run,
                                                 const RepairSummary& summary) {
  std::vector<std::vector<std::string>> rows;
  // Same three fates as in ItemLine, but with the outcome and the item in separate cells. Each row
  // has three cells, matching those pushed below for failed and refused findings.
  const auto add = [&](const std::string& threat, const std::vector<host::ItemOutcome>& items) {
    for (const host::ItemOutcome& item : items) {
      switch (item.fate) {
        case host::ItemFate::kRemoved:
          rows.push_back({threat, text::kOutcomeRemoved, item.text});
          break;
        case host::ItemFate::kDeferred:
          rows.push_back({threat, text::kOutcomeDeferred, item.text});
          break;
        case host::ItemFate::kLeft:
          rows.push_back({threat,
                          text::Format(text::kOutcomeLeft, {host::LeftReasonOf(item.code).text}),
                          item.text});
          break;
      }
    }
  };
  for (const host::FindingOutcome& f : summary.findings) {
    if (f.result == VYR_BACKUP_FAILED) {
      rows.push_back({f.threatName, text::Format(text::kOutcomeBackupFailed, {run.backupDir}), ""});
    } else if (f.result != VYR_OK && f.result != VYR_PARTIAL) {
      rows.push_back({f.threatName, text::kOutcomeRefused, ""});
    } else {
      add(f.threatName, f.items);
    }
  }
  // These items belong to no repaired finding, so their first cell stays empty.
  add("", summary.others);
  return rows;
}

std::string RepairHeading(const RepairSummary& summary) {
  return Heading(summary);
}

std::string RepairStatus(const RepairSummary& summary) {
  return text::Format(text::kStatusRepaired, {Heading(summary)});
}

}  // namespace vyr::gui
