/*
 * Puts the engine's announced actions into words before anything is repaired: as table rows, as a
 * one-line heading and as a text report that opens with that heading. The rows and the report take
 * their wording from the same helper, so both describe an action alike. Everything is computed
 * from the findings passed in, and nothing is kept between calls.
 */
#include "tools/vyrgui/repair_plan.h"

#include "tools/vyrgui/texts.h"

namespace vyr::gui {

namespace {

// A reset also names the data it will write; other actions appear in the words they carry.
std::string ActionWords(const host::PlannedAction& action) {
  if (action.action == VYR_ACTION_RESET_VALUE) {
    return text::Format(text::kPlanReset, {action.data});
  }
  return action.action;
}

std::size_t ItemCount(const std::vector<host::FindingCopy>& findings) {
  std::size_t count = 0;
  for (const host::FindingCopy& f : findings) count += f.actions.size();
  return count;
}

}  // namespace

std::vector<std::vector<std::string>> PlanRows(const std::vector<host::FindingCopy>& findings) {
  std::vector<std::vector<std::string>> rows;
  for (const host::FindingCopy& f : findings) {
    // A finding without actions still gets its row, so two findings with none and three actions
    // give four rows, while the heading counts three items.
    if (f.actions.empty()) rows.push_back({f.threatName, text::kPlanNothing, ""});
    for (const host::PlannedAction& a : f.actions) {
      rows.push_back({f.threatName, ActionWords(a), a.object});
    }
  }
  return rows;
}

std::string PlanHeading(const std::vector<host::FindingCopy>& findings) {
  const std::size_t items = ItemCount(findings);
  return text::Format(
      text::kPlanHeading,
      {text::Count(static_cast<int>(findings.size()), text::kFindingOne, text::kFindingMany),
       text::Count(static_cast<int>(items), text::kItemOne, text::kItemMany)});
}

std::string PlanReport(const std::vector<host::FindingCopy>& findings,
                       const std::string& backupDir) {
  std::string report = text::Format(text::kPlanReportHeading, {PlanHeading(findings)}) + "\n";
  report += text::Format(text::kPlanBackup, {backupDir}) + "\n\n";
  for (const host::FindingCopy& f : findings) {
    report += text::Format(text::kRepairFinding, {f.threatName}) + "\n";
    if (f.actions.empty()) report += "  " + std::string(text::kPlanNothing) + "\n";
    for (const host::PlannedAction& a : f.actions) {
      report += "  " + ActionWords(a) + ": " + a.object + "\n";
    }
  }
  return report;
}

}  // namespace vyr::gui
