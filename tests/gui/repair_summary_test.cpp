// How a repair's results and callback codes are counted and told.
#include <gtest/gtest.h>

#include "tools/vyrgui/repair_summary.h"
#include "vyr/engine.h"

namespace vyr::gui {
namespace {

// Repair runs are put together from callback events as the engine would send them, then Summarise
// counts them and RepairReport words them. Events come in two stages: those of each finding, then
// those of the closing repair of all. The second stage can change what the first said of the same
// path, so an item first told as repaired may end up deferred or left in place. RepairReport needs
// the summary made from the same run.
FindingRepair Step(int index, const char* name, int result, std::vector<host::RepairEvent> e) {
  return {index, name, result, std::move(e)};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RepairSummary, EachItemIsToldAsRemovedDeferredOrLeftWithItsReason) {
  RepairRun run;
  run.backupDir = "C:\\backups";
  run.findings = {
      Step(0, "Sample.Clean", VYR_OK,
           {{VYR_CB_REPAIR_ITEM, "C:\\a.dll"}, {VYR_CB_REPAIR_ITEM, "C:\\b"}}),
      Step(1, "Sample.Mixed", VYR_PARTIAL,
           {{VYR_CB_REPAIR_ITEM, "C:\\c"},
            {VYR_CB_REPAIR_NO_COPY, "C:\\nocopy"},
            {VYR_CB_REPAIR_PROTECTED, "C:\\windows\\system32\\rundll32.exe"},
            {VYR_CB_REPAIR_LINK, "C:\\junction"}}),
      Step(2, "Sample.NoBackup", VYR_BACKUP_FAILED, {}),
      Step(3, "Sample.Gone", VYR_NOT_AVAILABLE, {}),
      Step(4, "Sample.Busy", VYR_OK,
           {{VYR_CB_REPAIR_ITEM, "C:\\busy.exe"}, {VYR_CB_REPAIR_ITEM, "C:\\in-use.exe"}}),
  };
  // Both paths were told as repaired items in Sample.Busy above. These later events take that
  // back: one waits for the next start, the other stays.
  run.allRepairResult = VYR_PARTIAL;
  run.allRepairEvents = {{VYR_CB_REPAIR_DEFERRED, "C:\\busy.exe"},
                         {VYR_CB_REPAIR_NOT_DEFERRED, "C:\\in-use.exe"}};
  const RepairSummary s = Summarise(run);
  // Five paths were told as repaired; less busy.exe and in-use.exe that makes 3 removed. One is
  // deferred. Left are nocopy, rundll32.exe, junction and in-use.exe, which makes 4.
  EXPECT_EQ(s.items, (host::RepairTally{3, 1, 4}));
  // Findings that failed as a whole sent no events, so they are counted here by their result and
  // add nothing to the items.
  EXPECT_EQ(s.backupFailed, 1);
  EXPECT_EQ(s.refused, 1);
  EXPECT_TRUE(s.deferred);
  // The busy finding is not gone: one item waits, one stays.
  EXPECT_EQ(s.fullyRemoved, (std::vector<int32_t>{0}));
  EXPECT_TRUE(s.failed());

  const std::string report = RepairReport(run, s);
  for (const char* part :
       {"3 removed, 1 removed at the next start of Windows, 4 left in place.", "removed: C:\\a.dll",
        "removed at the next start of Windows: C:\\busy.exe",
        "(no verified backup copy of it could be made): C:\\nocopy",
        "(a protected system object): C:\\windows\\system32\\rundll32.exe",
        "(it is, holds, or is reached through a link): C:\\junction",
        "(it could neither be removed nor written to the fix script (it is in use, or this "
        "account may not remove it: run as administrator)): C:\\in-use.exe",
        "Sample.NoBackup: nothing was removed, because no backup could be made in",
        "Sample.Gone: the engine refused"}) {
    EXPECT_TRUE(Has(report, part)) << part << "\n" << report;
  }
  // The deferred line has "Windows: " before the path, so this text could only come from a line
  // that calls the item removed already.
  EXPECT_FALSE(Has(report, "removed: C:\\busy.exe\n"));
}

TEST(RepairSummary, DeferredItemsOfferTheFixer) {
  struct Case {
    int allRepair;
    std::vector<host::RepairEvent> events;
    bool deferred;
  };
  // Both cases send the same item event for busy.exe; only the closing repair differs.
  const Case cases[] = {
      {VYR_OK, {}, false},
      {VYR_FIX_SCRIPT_WRITTEN, {{VYR_CB_REPAIR_DEFERRED, "C:\\busy.exe"}}, true},
  };
  for (const Case& c : cases) {
    RepairRun run;
    run.findings = {Step(0, "Sample.Busy", VYR_OK, {{VYR_CB_REPAIR_ITEM, "C:\\busy.exe"}})};
    run.allRepairResult = c.allRepair;
    run.allRepairEvents = c.events;
    // Set in both cases, so the report's mention of the script must depend on a deferred item and
    // not on the path being known.
    run.fixScript = "C:\\windows\\system32\\vyrgui.dat";
    const RepairSummary s = Summarise(run);
    EXPECT_EQ(s.deferred, c.deferred) << c.allRepair;
    EXPECT_EQ(s.items.deferred, c.deferred ? 1 : 0);
    // The finding's only item is busy.exe: while it waits, the finding does not count as fully
    // removed.
    EXPECT_EQ(s.fullyRemoved.empty(), c.deferred);
    // An item that waits for the next start is not a failure.
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(Has(RepairReport(run, s), "vyrgui.dat"), c.deferred);
  }
}

// Without an administrator's rights, what stayed may have needed them: said
// only then, and only when something stayed.
TEST(RepairSummary, WhatStaysWithoutAdministratorRightsIsExplained) {
  struct Case {
    bool administrator;
    std::vector<host::RepairEvent> events;
    bool hint;
  };
  const Case cases[] = {
      {false, {{VYR_CB_REPAIR_ITEM, "C:\\a.dll"}}, false},
      {true, {{VYR_CB_REPAIR_ITEM, "C:\\a.dll"}, {VYR_CB_REPAIR_NO_COPY, "C:\\b.dll"}}, false},
      {false, {{VYR_CB_REPAIR_ITEM, "C:\\a.dll"}, {VYR_CB_REPAIR_NO_COPY, "C:\\b.dll"}}, true},
  };
  for (const Case& c : cases) {
    RepairRun run;
    run.administrator = c.administrator;
    run.findings = {Step(0, "Sample.Rights", VYR_OK, c.events)};
    // The search minds upper and lower case, so the "run as administrator" within the reason for
    // an item that could not be deferred would not pass for this hint.
    EXPECT_EQ(Has(RepairReport(run, Summarise(run)), "Run as administrator"), c.hint)
        << c.administrator << " " << c.events.size();
  }
}

TEST(RepairSummary, AStoppedRunSaysHowFarItCame) {
  RepairRun run;
  run.findings = {Step(0, "Sample.First", VYR_OK, {{VYR_CB_REPAIR_ITEM, "C:\\a.dll"}})};
  // Three were chosen but only one has a result. That gap alone must not bring up the sentence:
  // the stopped flag decides.
  run.chosen = 3;
  for (const bool stopped : {false, true}) {
    run.stopped = stopped;
    EXPECT_EQ(Has(RepairReport(run, Summarise(run)), "Stopped after 1 of 3 findings."), stopped);
  }
}

TEST(RepairSummary, ALongReportIsCutShort) {
  RepairRun run;
  std::vector<host::RepairEvent> many;
  for (int i = 0; i < 100; ++i) many.push_back({VYR_CB_REPAIR_ITEM, "C:\\f" + std::to_string(i)});
  run.findings = {Step(0, "Sample.Big", VYR_OK, many)};
  // The limit counts lines of the report, not items: 100 items less 10 would be 90, yet 91 lines
  // are said to be missing.
  const std::string report = RepairReport(run, Summarise(run), 10);
  EXPECT_TRUE(Has(report, "... and 91 more lines."));
  EXPECT_FALSE(Has(report, "C:\\f50"));
}

}  // namespace
}  // namespace vyr::gui
