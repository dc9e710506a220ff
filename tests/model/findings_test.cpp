// The findings model: duplicate check, item order, report block, state reset.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/model/state.h"

namespace vyr {
namespace {

// Exercises the state that Engine() hands out: the sets of texts already seen, the list of
// findings and the one report block. The tests share that state, so the fixture resets it before
// and after each of them. ReleaseState drops the results of a scan and keeps the counts, while
// ResetState clears counters, stop flags and the report. Some fields outlive even a reset, and
// what a test puts there stays until it is cleared by hand.
class EngineStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetState(); }
  void TearDown() override { ResetState(); }
};

TEST_F(EngineStateTest, SeenBeforeFoldsCaseAndKeepsKindsApart) {
  SeenSets& seen = Engine().seen;
  struct Step {
    int kind;
    const char* text;
    bool expected;
  };
  // The order matters, because a call that answers false for kinds 0 to 2 also records the text.
  // The same path is new again under kinds 1 and 2. Kind 3 answers false twice for "x", so it
  // remembers nothing, while the empty text is remembered like any other.
  const Step steps[] = {
      {0, "d:\\a.txt", false}, {0, "D:\\A.TXT", true},  {1, "d:\\a.txt", false},
      {1, "D:\\a.TXT", true},  {2, "d:\\a.txt", false}, {3, "x", false},
      {3, "x", false},         {-1, "x", false},        {0, "", false},
      {0, "", true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(seen.SeenBefore(s.kind, s.text), s.expected) << s.kind << " " << s.text;
  }
}

TEST_F(EngineStateTest, ExecutablesGoFirstOnlyIntoNonEmptyLists) {
  Finding f(1, "T");
  auto add = [&](const char* path) {
    auto item = std::make_unique<FileItem>();
    item->path = path;
    AddFileItemExecutablesFirst(f, std::move(item));
  };
  add("c:\\a\\first.exe");  // empty list: tail (and head)
  add("c:\\a\\lib.dll");
  // The ending is compared without regard to case, and the list is no longer empty, so this item
  // goes to the head, before first.exe. The last path below merely contains .exe and goes to the
  // tail.
  add("c:\\a\\run.EXE");
  add("c:\\a\\run.dll");
  add("c:\\a\\notexe.exe.txt");
  std::vector<std::string> order;
  for (const auto& item : f.fileItems) order.push_back(item->path);
  EXPECT_EQ(order, (std::vector<std::string>{"c:\\a\\run.EXE", "c:\\a\\first.exe", "c:\\a\\lib.dll",
                                             "c:\\a\\run.dll", "c:\\a\\notexe.exe.txt"}));
}

TEST_F(EngineStateTest, ThreatNamesAreCutTo255Bytes) {
  const std::string longName(300, 'n');
  Finding f(1, longName);
  EXPECT_EQ(f.threatName, std::string(255, 'n'));
  // Gets the uncut name, so Fill has to shorten it itself and still leave room for the closing
  // zero.
  FindingReport* r = Engine().report.Fill(0, longName, "", "", 0);
  EXPECT_EQ(std::strlen(r->threatName), 255u);
}

TEST_F(EngineStateTest, ReportsReuseOneBlockAndNullEmptyEvidence) {
  ReportBlock& report = Engine().report;
  // An index of -1 marks a block that holds no finding.
  EXPECT_EQ(report.Block()->findingIndex, -1);

  FindingReport* first = report.Fill(0, "Alpha.Long.Name", "c:\\x.exe\r\n", "HKLM\\Soft\r\n", 2);
  EXPECT_EQ(first->findingIndex, 0);
  EXPECT_EQ(first->reportReserved, 0);
  EXPECT_EQ(first->evidenceCount, 2);
  EXPECT_STREQ(first->threatName, "Alpha.Long.Name");
  EXPECT_STREQ(first->fileEvidence, "c:\\x.exe\r\n");
  EXPECT_STREQ(first->registryEvidence, "HKLM\\Soft\r\n");

  // Fill overwrites the block in place: whoever still holds the first pointer now sees the second
  // finding.
  FindingReport* second = report.Fill(1, "B", "", "HKCU\\X\r\n", 1);
  EXPECT_EQ(second, first);  // the same block
  EXPECT_EQ(second->findingIndex, 1);
  // Empty evidence is given as a null pointer, not as an empty string, so readers must test for
  // it.
  EXPECT_EQ(second->fileEvidence, nullptr);
  EXPECT_STREQ(second->registryEvidence, "HKCU\\X\r\n");
  // The shorter name left none of the longer one behind.
  for (std::size_t i = 1; i < sizeof second->threatName; ++i) EXPECT_EQ(second->threatName[i], 0);

  ResetState();
  EXPECT_EQ(report.Block()->findingIndex, -1);
  EXPECT_EQ(report.Block()->fileEvidence, nullptr);
  EXPECT_EQ(report.Block()->registryEvidence, nullptr);
}

TEST_F(EngineStateTest, OwnerTextMapsBackToItsFindingWhileTheStateLasts) {
  auto f = NewFinding("A");
  // Both the text and the raw pointer are taken before the move, since AppendFinding takes over
  // the finding and leaves f empty.
  const std::string owner = f->Owner();
  Finding* raw = f.get();
  EXPECT_EQ(AppendFinding(std::move(f)), 0);
  EXPECT_EQ(AppendFinding(NewFinding("B")), 1);
  EXPECT_EQ(FindingByOwner(owner), raw);
  // Finding 0 exists, yet "0" finds nothing, so the owner text is not the index. 4294967296 is
  // 2^32 and would become 0 if it were cut to 32 bits.
  for (const char* bad : {"", "0", "-1", "12x", "99999", "4294967296"}) {
    EXPECT_EQ(FindingByOwner(bad), nullptr) << bad;
  }
  ReleaseState();
  // The finding has been freed, so the lookup must give null and raw must not be used any more.
  EXPECT_EQ(FindingByOwner(owner), nullptr);
}

TEST_F(EngineStateTest, ReleaseFreesResultsButKeepsCountsAndDatabase) {
  EngineState& e = Engine();
  e.mainDb.loaded = 1;
  e.mainPatternCount = 7;
  e.recordCount = 3;
  e.scanCounter = 5;
  e.digestMap["d41d8cd98f00b204e9800998ecf8427e"] = "T";
  e.seen.SeenBefore(kSeenFile, "c:\\x");
  auto f = NewFinding("A");
  f->folderItems.push_back(std::make_unique<FolderItem>());
  AppendFinding(std::move(f));

  ReleaseState();
  EXPECT_TRUE(e.findings.empty());
  EXPECT_TRUE(e.digestMap.empty());
  // An answer of false shows that the set was emptied; the call also records the path anew.
  EXPECT_FALSE(e.seen.SeenBefore(kSeenFile, "c:\\x"));
  EXPECT_EQ(e.mainDb.loaded, 1);
  EXPECT_EQ(e.mainPatternCount, 7);
  EXPECT_EQ(e.scanCounter, 5);
  EXPECT_EQ(AppendFinding(NewFinding("B")), 0);  // indices start again at 0
}

TEST_F(EngineStateTest, ResetClearsCountersFlagsAndReportButKeepsTheRest) {
  EngineState& e = Engine();
  e.hostName = "host";
  e.mainDb.loaded = 1;
  e.mainDb.path = "c:\\db";
  e.processPatternCount = 9;
  e.mainPatternCount = 7;
  e.recordCount = 3;
  e.scanCounter = 5;
  e.stopRequested = 1;
  e.processStopRequested = 1;
  e.ntFamily = 1;
  e.userKeyName = "S-1";
  e.scanThread.id = 42;
  e.report.Fill(3, "T", "f\r\n", "r\r\n", 1);

  ResetState();
  // The main count is cleared but the process count is not, as the checks on the survivors show.
  EXPECT_EQ(e.mainPatternCount, 0);
  EXPECT_EQ(e.recordCount, 0);
  EXPECT_EQ(e.scanCounter, 0);
  EXPECT_EQ(e.stopRequested, 0);
  EXPECT_EQ(e.processStopRequested, 0);
  EXPECT_EQ(e.scanThread.id, 0u);
  EXPECT_EQ(e.report.Block()->findingIndex, -1);
  EXPECT_EQ(e.report.Block()->fileEvidence, nullptr);
  // Survivors of a reset.
  EXPECT_EQ(e.hostName, "host");
  EXPECT_EQ(e.mainDb.loaded, 1);
  EXPECT_EQ(e.mainDb.path, "c:\\db");
  EXPECT_EQ(e.processPatternCount, 9);
  EXPECT_EQ(e.ntFamily, 1);
  EXPECT_EQ(e.userKeyName, "S-1");
  // The reset in TearDown leaves these fields alone, so they are cleared here or they would reach
  // the next test.
  e.mainDb = {};
  e.hostName.clear();
  e.processPatternCount = 0;
  e.ntFamily = 0;
  e.userKeyName.clear();
}

}  // namespace
}  // namespace vyr
