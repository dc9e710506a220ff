// How a repair's results and callback codes are counted and told, and what
// a backup archive's directory says came back.
#include <gtest/gtest.h>

#include "tools/vyrgui/archive_contents.h"
#include "tools/vyrgui/repair_summary.h"
#include "vyr/engine.h"

namespace vyr::gui {
namespace {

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
  run.allRepairResult = VYR_PARTIAL;
  run.allRepairEvents = {{VYR_CB_REPAIR_DEFERRED, "C:\\busy.exe"},
                         {VYR_CB_REPAIR_NOT_DEFERRED, "C:\\in-use.exe"}};
  const RepairSummary s = Summarise(run);
  EXPECT_EQ(s.items, (host::RepairTally{3, 1, 4}));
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
        "(it could neither be removed nor written to the fix script): C:\\in-use.exe",
        "Sample.NoBackup: nothing was removed, because no backup could be made in",
        "Sample.Gone: the engine refused"}) {
    EXPECT_TRUE(Has(report, part)) << part << "\n" << report;
  }
  EXPECT_FALSE(Has(report, "removed: C:\\busy.exe\n"));
}

TEST(RepairSummary, DeferredItemsOfferTheFixer) {
  struct Case {
    int allRepair;
    std::vector<host::RepairEvent> events;
    bool deferred;
  };
  const Case cases[] = {
      {VYR_OK, {}, false},
      {VYR_FIX_SCRIPT_WRITTEN, {{VYR_CB_REPAIR_DEFERRED, "C:\\busy.exe"}}, true},
  };
  for (const Case& c : cases) {
    RepairRun run;
    run.findings = {Step(0, "Sample.Busy", VYR_OK, {{VYR_CB_REPAIR_ITEM, "C:\\busy.exe"}})};
    run.allRepairResult = c.allRepair;
    run.allRepairEvents = c.events;
    run.fixScript = "C:\\windows\\system32\\vyrgui.dat";
    const RepairSummary s = Summarise(run);
    EXPECT_EQ(s.deferred, c.deferred) << c.allRepair;
    EXPECT_EQ(s.items.deferred, c.deferred ? 1 : 0);
    EXPECT_EQ(s.fullyRemoved.empty(), c.deferred);
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(Has(RepairReport(run, s), "vyrgui.dat"), c.deferred);
  }
}

TEST(RepairSummary, ALongReportIsCutShort) {
  RepairRun run;
  std::vector<host::RepairEvent> many;
  for (int i = 0; i < 100; ++i) many.push_back({VYR_CB_REPAIR_ITEM, "C:\\f" + std::to_string(i)});
  run.findings = {Step(0, "Sample.Big", VYR_OK, many)};
  const std::string report = RepairReport(run, Summarise(run), 10);
  EXPECT_TRUE(Has(report, "... and 91 more lines."));
  EXPECT_FALSE(Has(report, "C:\\f50"));
}

// A stored ZIP directory of two names and its end record.
std::string Directory(const std::vector<std::string>& names) {
  auto le = [](std::string& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string b = "local data";
  std::string dir;
  for (const std::string& n : names) {
    le(dir, 0x02014b50, 4);
    dir.append(24, '\0');
    le(dir, static_cast<uint32_t>(n.size()), 2);
    dir.append(16, '\0');
    dir += n;
  }
  const uint32_t offset = static_cast<uint32_t>(b.size());
  b += dir;
  le(b, 0x06054b50, 4);
  le(b, 0, 4);
  le(b, static_cast<uint32_t>(names.size()), 2);
  le(b, static_cast<uint32_t>(names.size()), 2);
  le(b, static_cast<uint32_t>(dir.size()), 4);
  le(b, offset, 4);
  le(b, 0, 2);
  return b;
}

TEST(ArchiveContents, ReadsTheNamesAndNothingPastTheBytes) {
  const std::vector<std::string> names = {"C/users/a/bar.dll", "Registry.reg"};
  EXPECT_EQ(CentralDirectoryNames(Directory(names)), names);
  const std::string whole = Directory(names);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string lying = whole;
  lying[lying.size() - 10] = '\x7f';  // a directory size larger than the file
  for (const Case& c :
       {Case{"empty", ""}, Case{"no end record", "PK\x01\x02 not zip"},
        Case{"cut short", whole.substr(whole.size() - 30)}, Case{"hostile size", lying}}) {
    EXPECT_LE(CentralDirectoryNames(c.bytes).size(), 2u) << c.what;
  }
  EXPECT_TRUE(CentralDirectoryNames("").empty());
}

}  // namespace
}  // namespace vyr::gui
