// The plan shown before a repair: one row per item, and the same as a report.
#include <gtest/gtest.h>

#include "tools/vyrgui/repair_plan.h"
#include "vyr/engine.h"

namespace vyr::gui {
namespace {

// A plan of three findings, with two, one and no actions, is turned into table rows, a heading and
// a text report. All three are made from the same list of findings, so their wording and counts
// must agree with one another.
host::FindingCopy Finding(const char* name, std::vector<host::PlannedAction> actions) {
  host::FindingCopy f;
  f.threatName = name;
  f.actions = std::move(actions);
  return f;
}

TEST(RepairPlan, EachItemIsShownWithWhatTheRepairDoesToIt) {
  const std::vector<host::FindingCopy> plan = {
      Finding("Sample.Toolbar", {{VYR_ACTION_DELETE_FILE, "", "C:\\t\\bar.dll"},
                                 {VYR_ACTION_DELETE_KEY, "", "HKCU\\Software\\Bar"}}),
      Finding("Sample.Hijack",
              {{VYR_ACTION_RESET_VALUE, "about:blank", "HKCU\\Main \"Start Page = http://x\""}}),
      // Its items are gone since the scan: said so, not left out.
      Finding("Sample.Empty", {}),
  };
  // The name is repeated on each row, and the value a reset writes is quoted inside the action's
  // text. A finding without actions still gets one row, with its object left empty.
  EXPECT_EQ(PlanRows(plan), (std::vector<std::vector<std::string>>{
                                {"Sample.Toolbar", "delete file", "C:\\t\\bar.dll"},
                                {"Sample.Toolbar", "delete key", "HKCU\\Software\\Bar"},
                                {"Sample.Hijack", "reset value to \"about:blank\"",
                                 "HKCU\\Main \"Start Page = http://x\""},
                                {"Sample.Empty", "nothing left to remove", ""},
                            }));
  // Items are planned actions, 2 + 1 + 0, so the row that stands in for the empty finding is not
  // counted, though PlanRows returns four rows.
  EXPECT_EQ(PlanHeading(plan), "3 findings, 3 items");
  EXPECT_EQ(PlanHeading({plan[1]}), "1 finding, 1 item");
  // Unlike the rows, the report gives each finding's name once, as a heading over its items.
  EXPECT_EQ(PlanReport(plan, "C:\\backups"),
            "Repair plan: 3 findings, 3 items\n"
            "Everything it removes is first copied into a backup archive in C:\\backups\n\n"
            "Sample.Toolbar:\n"
            "  delete file: C:\\t\\bar.dll\n"
            "  delete key: HKCU\\Software\\Bar\n"
            "Sample.Hijack:\n"
            "  reset value to \"about:blank\": HKCU\\Main \"Start Page = http://x\"\n"
            "Sample.Empty:\n"
            "  nothing left to remove\n");
}

}  // namespace
}  // namespace vyr::gui
