#include "tools/vyrgui/repair_summary.h"

#include "tools/vyrgui/texts.h"
#include "vyr/engine.h"

namespace vyr::gui {

namespace {

const char* EventText(int code) {
  switch (code) {
    case VYR_CB_REPAIR_ITEM:
      return text::kRepairRemoved;
    case VYR_CB_REPAIR_NO_COPY:
      return text::kRepairNoCopy;
    case VYR_CB_REPAIR_PROTECTED:
      return text::kRepairProtected;
    case VYR_CB_REPAIR_LINK:
      return text::kRepairLink;
    case VYR_CB_REPAIR_CHANGED:
      return text::kRepairChanged;
    case VYR_CB_REPAIR_NOT_EXACT:
      return text::kRepairNotExact;
    default:
      return text::kRepairNotDeferred;
  }
}

void CountEvent(int code, RepairSummary& s) {
  switch (code) {
    case VYR_CB_REPAIR_ITEM:
      ++s.removed;
      break;
    case VYR_CB_REPAIR_NO_COPY:
      ++s.noCopy;
      break;
    case VYR_CB_REPAIR_PROTECTED:
      ++s.protectedItems;
      break;
    case VYR_CB_REPAIR_LINK:
      ++s.links;
      break;
    case VYR_CB_REPAIR_CHANGED:
    case VYR_CB_REPAIR_NOT_EXACT:
      ++s.changed;
      break;
    case VYR_CB_REPAIR_NOT_DEFERRED:
      ++s.notDeferred;
      break;
    default:
      break;
  }
}

int Left(const RepairSummary& s) {
  return s.noCopy + s.protectedItems + s.links + s.changed + s.notDeferred;
}

std::string Heading(const RepairSummary& s) {
  std::string heading =
      text::Format(text::kRepairHeading, {std::to_string(s.removed), std::to_string(Left(s))});
  if (s.deferred) heading += text::kRepairHeadingDeferred;
  return heading;
}

}  // namespace

RepairSummary Summarise(const RepairRun& run) {
  RepairSummary s;
  for (const FindingRepair& f : run.findings) {
    bool left = false;
    for (const host::RepairEvent& e : f.events) {
      CountEvent(e.code, s);
      left = left || e.code != VYR_CB_REPAIR_ITEM;
    }
    switch (f.result) {
      case VYR_OK:
        // Everything is removed, or waits for the retry of VYR_AllRepair.
        if (!left) s.fullyRemoved.push_back(f.index);
        break;
      case VYR_BACKUP_FAILED:
        ++s.backupFailed;
        break;
      case VYR_PARTIAL:
        break;
      default:
        ++s.refused;
        break;
    }
  }
  for (const host::RepairEvent& e : run.notDeferred) CountEvent(e.code, s);
  s.deferred = run.allRepairResult == VYR_FIX_SCRIPT_WRITTEN ||
               (run.allRepairResult == VYR_PARTIAL && s.notDeferred == 0);
  return s;
}

std::string RepairReport(const RepairRun& run, const RepairSummary& summary, std::size_t maxLines) {
  std::string report = Heading(summary);
  report += "\n";
  if (!run.backupDir.empty()) report += text::Format(text::kRepairBackupIn, {run.backupDir}) + "\n";
  report += "\n";
  std::size_t lines = 0, hidden = 0;
  auto add = [&](const std::string& line) {
    if (lines < maxLines) {
      report += line + "\n";
      ++lines;
    } else {
      ++hidden;
    }
  };
  for (const FindingRepair& f : run.findings) {
    if (f.result == VYR_BACKUP_FAILED) {
      add(text::Format(text::kRepairBackupFailed, {f.threatName, run.backupDir}));
      continue;
    }
    if (f.result != VYR_OK && f.result != VYR_PARTIAL) {
      add(text::Format(text::kRepairRefused, {f.threatName}));
      continue;
    }
    add(text::Format(text::kRepairFinding, {f.threatName}));
    for (const host::RepairEvent& e : f.events) add(text::Format(EventText(e.code), {e.text}));
  }
  for (const host::RepairEvent& e : run.notDeferred) {
    add(text::Format(EventText(e.code), {e.text}));
  }
  if (hidden) report += text::Format(text::kRepairMore, {std::to_string(hidden)}) + "\n";
  if (summary.deferred) {
    report += "\n" + text::Format(text::kRepairDeferred, {run.fixScript}) + "\n";
  }
  return report;
}

std::string RepairStatus(const RepairSummary& summary) {
  return text::Format(text::kStatusRepaired, {Heading(summary)});
}

}  // namespace vyr::gui
