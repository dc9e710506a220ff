// The window's logic without a window: which findings are shown, ticked,
// ignored and repaired, and how the command line is read.
#include <gtest/gtest.h>

#include "tools/vyrgui/findings_model.h"
#include "tools/vyrgui/options.h"

namespace vyr::gui {
namespace {

// Hand-made scans are fed to FindingsModel, which sorts them into shown and ignored findings, and
// argument lists are fed to ParseOptions. Each model test starts with Add, since ticks, rows and
// repairs all work on what Add took in. The ignore list lives outside the model, so a finding
// ignored in one model is held back by the next one that gets the same list. In these scans a
// finding's index equals its place in the list.
host::FindingCopy Finding(int index, const std::string& name, std::vector<std::string> files,
                          std::vector<std::string> keys) {
  host::FindingCopy f;
  f.index = index;
  f.threatName = name;
  // Counted before the two moves below, which take the contents out of the parameters.
  f.evidenceCount = static_cast<int>(files.size() + keys.size());
  f.fileEvidence = std::move(files);
  f.registryEvidence = std::move(keys);
  return f;
}

// One finding with both kinds of evidence, one with a file only, one with a registry key only.
std::vector<host::FindingCopy> Scan() {
  return {Finding(0, "Sample.Toolbar", {"C:\\a\\bar.dll", "C:\\a"}, {"HKCU\\Software\\Bar"}),
          Finding(1, "Sample.Deals", {"C:\\deals.url"}, {}),
          Finding(2, "Sample.Native", {}, {"HKLM\\Software\\Native (64-bit)"})};
}

TEST(FindingsModel, RowsShowEachFindingWithItsEvidenceBeneath) {
  FindingsModel model;
  model.Add(Scan(), host::IgnoreList{});
  const std::vector<Row> rows = model.Rows();
  // A heading row for each finding plus its evidence: 1 + 3, 1 + 1 and 1 + 1 make 8.
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<std::pair<RowKind, std::string>> want = {
      {RowKind::kFinding, "Sample.Toolbar"},
      {RowKind::kFile, "C:\\a\\bar.dll"},
      {RowKind::kFile, "C:\\a"},
      {RowKind::kRegistry, "HKCU\\Software\\Bar"},
      {RowKind::kFinding, "Sample.Deals"},
      {RowKind::kFile, "C:\\deals.url"},
      {RowKind::kFinding, "Sample.Native"},
      {RowKind::kRegistry, "HKLM\\Software\\Native (64-bit)"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind, want[i].first) << i;
    EXPECT_EQ(rows[i].text, want[i].second) << i;
    // A click on an evidence row must lead to its finding too, so the lookup by row is checked
    // against every row.
    EXPECT_EQ(model.FindingOfRow(i), rows[i].finding) << i;
  }
  // The last row is 7, so 8 is one past the end and belongs to no finding.
  EXPECT_EQ(model.FindingOfRow(8), std::nullopt);
}

TEST(FindingsModel, EverythingStartsTickedAndTicksChooseTheRepair) {
  FindingsModel model;
  model.Add(Scan(), host::IgnoreList{});
  EXPECT_EQ(model.TickedIndices(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(model.SetTicked(1, false));
  // The scan has no finding 3: the call reports that and leaves the other ticks alone, as the next
  // check shows.
  EXPECT_FALSE(model.SetTicked(3, false));
  EXPECT_EQ(model.TickedIndices(), (std::vector<int32_t>{0, 2}));
  model.TickAll(false);
  EXPECT_EQ(model.TickedCount(), 0);
  model.TickAll(true);
  EXPECT_EQ(model.TickedCount(), 3);
}

TEST(FindingsModel, IgnoredFindingsAreHeldBackUntilTheirEvidenceChanges) {
  host::IgnoreList ignore;
  FindingsModel first;
  first.Add(Scan(), ignore);
  // Ignore does two things: it takes the finding out of the shown ones and writes it to the list.
  // The refused call for 5 must add no entry, hence exactly one below.
  ASSERT_TRUE(first.Ignore(1, ignore));
  EXPECT_FALSE(first.Ignore(5, ignore));
  ASSERT_EQ(first.shown().size(), 2u);
  EXPECT_EQ(first.shown()[1].finding.threatName, "Sample.Native");
  ASSERT_EQ(ignore.entries().size(), 1u);

  // The next scan: the same Deals stays out; a Deals with new evidence is shown.
  std::vector<host::FindingCopy> next = Scan();
  // The same name as the ignored finding but one file more, so matching by name alone would
  // wrongly hold it back.
  next.push_back(Finding(3, "Sample.Deals", {"C:\\deals.url", "C:\\more.tmp"}, {}));
  FindingsModel second;
  second.Add(next, ignore);
  ASSERT_EQ(second.ignored().size(), 1u);
  EXPECT_EQ(second.ignored()[0].index, 1);
  ASSERT_EQ(second.shown().size(), 3u);
  EXPECT_EQ(second.shown()[2].finding.index, 3);
}

TEST(FindingsModel, AfterARepairWhatIsLeftStaysUnticked) {
  FindingsModel model;
  model.Add(Scan(), host::IgnoreList{});
  // Finding 1 was ticked by Add, so the empty tick list below shows that Repaired also clears the
  // ticks of what it keeps.
  model.Repaired({0, 2});
  ASSERT_EQ(model.shown().size(), 1u);
  EXPECT_EQ(model.shown()[0].finding.index, 1);
  EXPECT_TRUE(model.TickedIndices().empty());
}

TEST(GuiOptions, ReadsEveryOptionAndRefusesWhatItDoesNotKnow) {
  std::string problem;
  // Values come in both forms, after an equals sign and as the next argument.
  const auto o = ParseOptions({"--db", "m.db", "--process-db=p.db", "--signature", "SIG",
                               "--backup-dir", "C:\\b", "--ignore-list", "i.txt", "--engine", "e",
                               "--trusted-key", "k.pub", "--allow-unsigned", "--strict"},
                              &problem);
  ASSERT_TRUE(o) << problem;
  EXPECT_EQ(o->mainDb, "m.db");
  EXPECT_EQ(o->processDb, "p.db");
  EXPECT_TRUE(o->processDbGiven);
  EXPECT_EQ(o->signature, "SIG");
  EXPECT_EQ(o->backupDir, "C:\\b");
  EXPECT_EQ(o->ignoreList, "i.txt");
  EXPECT_EQ(o->enginePath, "e");
  EXPECT_EQ(o->trustedKey, "k.pub");
  EXPECT_TRUE(o->allowUnsigned && o->strict);
  EXPECT_FALSE(ParseOptions({"--db", "m.db"}, &problem)->strict);

  const auto none = ParseOptions({"--process-db", ""}, &problem);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->processDbGiven);  // "" says: no process scan
  EXPECT_TRUE(none->processDb.empty());

  struct Bad {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Bad& bad :
       {Bad{{"--db"}, "needs a value"}, Bad{{"--all"}, "unknown option"},
        Bad{{"--trusted-key"}, "needs a value"}, Bad{{"main.db"}, "unknown option"}}) {
    // Cleared so that the message of the case before cannot satisfy the search below.
    problem.clear();
    EXPECT_FALSE(ParseOptions(bad.args, &problem));
    EXPECT_NE(problem.find(bad.says), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace vyr::gui
