// VYR_Release on one thread while a repair, an all-repair or a restore runs
// on another, at several delays: the release waits until that call has
// returned, so every callback text the host gets stays valid, the archive is
// named after the real threat, and the call returns either its own result or
// the one it has when the release got in first. Calls made from inside a
// repair's callback on its own thread are refused, and a scan thread's
// callback that calls an export is not stuck behind a waiting release.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "common/fix_script.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::FolderEntries;
using test::ReadAll;
using test::ReadValue;
using test::Rec;
using test::RepairTest;
using test::ScanRecorder;
using test::Write;

// A call that does not come back is a deadlock: the run ends at once
// instead of hanging until CTest's time-out.
template <class Result>
Result WithinAMinute(std::future<Result>& future, const char* what) {
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "FAIL: %s did not return within 60 s\n", what);
    std::fflush(stderr);
    std::_Exit(2);
  }
  return future.get();
}

enum class Call { kRepair, kAllRepair, kRestore };

class ReleaseRaceTest : public RepairTest {
 protected:
  void TearDown() override {
    ScanRecorder::Get().onEvent = nullptr;
    RepairTest::TearDown();
  }

  // Enough for the call to last past most of the delays.
  int files_ = 300;

  void RaceAtEveryDelay(Call call);

  std::string FileName(int i) const { return "f" + std::to_string(1000 + i) + ".txt"; }
  std::string Content(int i) const { return "content of file " + std::to_string(i); }

  // Plants files_ files in a folder of the case and a key of its own, and
  // scans them into one Finding.
  void PlantAndScan(const std::string& folder, const std::string& key) {
    CreateDirectoryA(backup_.c_str(), nullptr);  // the cases' backup roots go in it
    CreateDirectoryA(P(folder).c_str(), nullptr);
    std::vector<std::string> subs;
    for (int i = 0; i < files_; ++i) {
      Write(P(folder + "\\" + FileName(i)), Content(i));
      subs.push_back(Sub('2', "0", folder + "\\" + FileName(i)));
    }
    plant_.String(HKEY_CURRENT_USER, key, "Value", "planted");
    subs.push_back("11000" + key);
    Scan({Rec("Test.Race", subs)});
    ASSERT_EQ(Engine().findings.size(), 1u);
  }

  // What callback 4 names for the Finding of the case (without the key:
  // the files alone), sorted.
  std::vector<std::string> ExpectedItems(const std::string& folder,
                                         const std::string& key = "") const {
    std::vector<std::string> items;
    for (int i = 0; i < files_; ++i) items.push_back(P(folder + "\\" + FileName(i)));
    if (!key.empty()) items.push_back("HKCU\\" + key + "\r\n");
    std::sort(items.begin(), items.end());
    return items;
  }

  int CountPresent(const std::string& folder) const {
    int present = 0;
    for (int i = 0; i < files_; ++i) {
      present += platform::PathExists(P(folder + "\\" + FileName(i))) ? 1 : 0;
    }
    return present;
  }
};

// The texts of the repair callbacks (copied by the recorder inside each
// callback), sorted.
std::vector<std::string> SortedItemTexts(const std::vector<test::Event>& events,
                                         int code = VYR_CB_REPAIR_ITEM) {
  std::vector<std::string> texts;
  for (const test::Event& e : events) {
    if (e.code == code) texts.push_back(e.text);
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// One call kind at a time, each at every delay: one test per kind, so that
// each stays well within its time even on a loaded machine.
void ReleaseRaceTest::RaceAtEveryDelay(Call call) {
  struct Case {
    Call call;
    int delayMs;
  };
  std::vector<Case> cases;
  for (int delay : {0, 10, 40, 100, 200}) cases.push_back({call, delay});
  const std::regex archiveName(R"(\d{14}(-\d+)?_Test\.Race\.bak)");
  const char* const callNames[] = {"VYR_Repair", "VYR_AllRepair", "VYR_Restore"};

  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(std::string(callNames[static_cast<int>(c.call)]) + ", release after " +
                 std::to_string(c.delayMs) + " ms");
    const std::string folder = "case" + std::to_string(n);
    const std::string key = key_ + "\\" + folder;
    const std::string backup = backup_ + "\\" + folder;
    // An all-repair only tries each pending file once more: it needs more.
    files_ = c.call == Call::kAllRepair ? 1000 : 300;
    PlantAndScan(folder, key);
    if (HasFatalFailure()) return;

    // What the call in the race works on.
    std::vector<win::UniqueFile> holds;  // all-repair: the files stay pending
    std::string archive;                 // restore: the archive of a finished repair
    if (c.call == Call::kAllRepair) {
      for (int i = 0; i < files_; ++i) {
        holds.emplace_back(CreateFileA(P(folder + "\\" + FileName(i)).c_str(), GENERIC_READ, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holds.back());
      }
      ASSERT_EQ(VYR_Repair(0, ""), 1);
      ASSERT_TRUE(Engine().pendingRepairs);
      ASSERT_EQ(Engine().pendingRepairs->files.size(), static_cast<std::size_t>(files_));
    } else if (c.call == Call::kRestore) {
      ASSERT_EQ(VYR_Repair(0, backup.c_str()), 1);
      ASSERT_EQ(CountPresent(folder), 0);
      const std::vector<std::string> names = FolderEntries(backup);
      ASSERT_EQ(names.size(), 1u);
      archive = backup + "\\" + names[0];
    }
    ScanRecorder::Get().Clear();

    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const win::UniqueHandle startedOwner(started);
    std::future<int> result = std::async(std::launch::async, [&] {
      SetEvent(started);
      switch (c.call) {
        case Call::kRepair:
          return VYR_Repair(0, backup.c_str());
        case Call::kAllRepair:
          return VYR_AllRepair();
        case Call::kRestore:
          break;
      }
      return VYR_Restore(archive.c_str());
    });
    WaitForSingleObject(started, INFINITE);
    Sleep(static_cast<DWORD>(c.delayMs));
    const auto releasedAt = std::chrono::steady_clock::now();
    std::future<void> release = std::async(std::launch::async, [] { VYR_Release(); });
    WithinAMinute(release, "VYR_Release");
    const auto releaseWaited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - releasedAt);
    // Taken the moment VYR_Release has returned: whatever the call did, it
    // did before.
    const std::vector<test::Event> atRelease = ScanRecorder::Get().Events();
    const int presentAtRelease = CountPresent(folder);
    const bool scriptAtRelease = platform::PathExists(script_);
    const int code = WithinAMinute(result, callNames[static_cast<int>(c.call)]);
    std::printf("%-13s release after %3d ms: result %d, %3zu callbacks, release waited %lld ms\n",
                callNames[static_cast<int>(c.call)], c.delayMs, code, atRelease.size(),
                static_cast<long long>(releaseWaited.count()));

    EXPECT_TRUE(Engine().findings.empty());  // the release did its work
    const std::vector<test::Event> events = ScanRecorder::Get().Events();
    EXPECT_EQ(events.size(), atRelease.size()) << "callbacks came after VYR_Release returned";
    // A repair names what it removes, an all-repair what it defers; a
    // restore what it puts back.
    const int itemCode = c.call == Call::kRestore     ? VYR_CB_RESTORE_ITEM
                         : c.call == Call::kAllRepair ? VYR_CB_REPAIR_DEFERRED
                                                      : VYR_CB_REPAIR_ITEM;
    for (const test::Event& e : events) {
      EXPECT_EQ(e.code, itemCode) << e.text;
    }
    switch (c.call) {
      case Call::kRepair: {
        const std::vector<std::string> archives = FolderEntries(backup);
        if (code == VYR_OK) {
          EXPECT_EQ(SortedItemTexts(atRelease), ExpectedItems(folder, key));
          EXPECT_EQ(presentAtRelease, 0);
          ASSERT_EQ(archives.size(), 1u);
          EXPECT_TRUE(std::regex_match(archives[0], archiveName)) << archives[0];
        } else {
          // The release came first: no such Finding any more, nothing touched.
          EXPECT_EQ(code, VYR_NOT_AVAILABLE);
          EXPECT_TRUE(events.empty());
          EXPECT_EQ(presentAtRelease, files_);
          EXPECT_TRUE(archives.empty());
        }
        break;
      }
      case Call::kAllRepair:
        holds.clear();
        if (code == VYR_FIX_SCRIPT_WRITTEN) {
          EXPECT_EQ(SortedItemTexts(atRelease, VYR_CB_REPAIR_DEFERRED), ExpectedItems(folder));
          EXPECT_TRUE(scriptAtRelease);
          // A line for each planted file, read back whole.
          std::vector<std::string> paths;
          for (const FixScriptLine& line : SplitFixScriptText(ReadAll(script_))) {
            const ParsedFixLine parsed = ParseFixScriptLine(line.text);
            ASSERT_TRUE(parsed.ok()) << line.text;
            if (parsed.op.kind == FixOpKind::kDeleteExactFile) paths.push_back(parsed.op.path);
          }
          std::sort(paths.begin(), paths.end());
          EXPECT_EQ(paths, ExpectedItems(folder));  // the key went at once
        } else {
          EXPECT_EQ(code, VYR_OK);  // the release came first: nothing was pending
          EXPECT_TRUE(events.empty());
          EXPECT_FALSE(platform::PathExists(script_));
        }
        DeleteFileA(script_.c_str());
        break;
      case Call::kRestore:
        // Either all back when the release returned, or the release came
        // first and the restore ran after it: never a part.
        EXPECT_EQ(code, VYR_OK);
        EXPECT_TRUE(presentAtRelease == files_ || presentAtRelease == 0) << presentAtRelease;
        EXPECT_EQ(CountPresent(folder), files_);
        EXPECT_EQ(ReadAll(P(folder + "\\" + FileName(files_ - 1))), Content(files_ - 1));
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Value").first, DWORD{REG_SZ});
        break;
    }
    test::RemoveTree(P(folder));
  }
}

TEST_F(ReleaseRaceTest, ReleaseWaitsForARunningRepair) {
  RaceAtEveryDelay(Call::kRepair);
}

TEST_F(ReleaseRaceTest, ReleaseWaitsForARunningAllRepair) {
  RaceAtEveryDelay(Call::kAllRepair);
}

TEST_F(ReleaseRaceTest, ReleaseWaitsForARunningRestore) {
  RaceAtEveryDelay(Call::kRestore);
}

// A repair's callbacks run on the repairing thread while the repair holds the
// engine: calls from inside them are refused, and the repair goes on as if
// none had been made.
TEST_F(ReleaseRaceTest, CallsFromInsideARepairCallbackAreRefused) {
  PlantAndScan("nested", key_ + "\\nested");
  ASSERT_FALSE(HasFatalFailure());
  const std::string backup = backup_ + "\\nested";
  const std::string archive = backup + "\\none.bak";
  struct Nested {
    const char* name;
    int (*call)(const std::string& backup, const std::string& archive);
    int refused;
  };
  const Nested calls[] = {
      {"VYR_Repair",
       [](const std::string& b, const std::string&) { return VYR_Repair(0, b.c_str()); },
       VYR_REFUSED},
      {"VYR_AllRepair", [](const std::string&, const std::string&) { return VYR_AllRepair(); },
       VYR_REFUSED},
      {"VYR_Restore",
       [](const std::string&, const std::string& a) { return VYR_Restore(a.c_str()); },
       VYR_REFUSED},
      {"VYR_LoadDB",
       [](const std::string&, const std::string&) { return VYR_LoadDB(1, "x.db", "", ""); },
       VYR_REFUSED},
      {"VYR_ProcessLoadDB",
       [](const std::string&, const std::string&) { return VYR_ProcessLoadDB("", ""); },
       VYR_REFUSED},
      {"VYR_Scan", [](const std::string&, const std::string&) { return VYR_Scan(); }, 0},
      {"VYR_ProcessScan", [](const std::string&, const std::string&) { return VYR_ProcessScan(); },
       0},
      {"VYR_Release",
       [](const std::string&, const std::string&) {
         VYR_Release();
         return static_cast<int>(Engine().findings.size());
       },
       1},
      {"SetVYRCallBack",
       [](const std::string&, const std::string&) {
         SetVYRCallBack(nullptr, "other");
         return Engine().callback == ScanRecorder::Callback ? 1 : 0;
       },
       1},
      {"VYR_DBRecodCount",
       [](const std::string&, const std::string&) { return VYR_DBRecodCount(); }, 1},
  };
  std::vector<int> results;
  bool once = false;
  ScanRecorder::Get().onEvent = [&](int code, const char*) {
    if (code != VYR_CB_REPAIR_ITEM || once) return;
    once = true;
    for (const Nested& n : calls) results.push_back(n.call(backup, archive));
  };
  ScanRecorder::Get().Clear();
  EXPECT_EQ(VYR_Repair(0, backup.c_str()), VYR_OK);
  ScanRecorder::Get().onEvent = nullptr;
  ASSERT_EQ(results.size(), std::size(calls));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], calls[i].refused) << calls[i].name;
  }
  EXPECT_EQ(SortedItemTexts(ScanRecorder::Get().Events()),
            ExpectedItems("nested", key_ + "\\nested"));
  EXPECT_EQ(FolderEntries(backup).size(), 1u);
  EXPECT_EQ(CountPresent("nested"), 0);
  // Once the repair has returned, the same calls are taken again.
  VYR_Release();
  EXPECT_TRUE(Engine().findings.empty());
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
}

// A scan's callbacks hold nothing: one that calls an export while VYR_Release
// stops the scan and waits for it gets its answer, and the release returns
// only after the scan's finishing callback.
TEST_F(ReleaseRaceTest, AScanCallbackThatCallsAnExportIsNotStuckBehindARelease) {
  std::vector<std::string> records;
  for (int i = 0; i < 400; ++i) {
    records.push_back(Rec("Test.Slow" + std::to_string(i), {Sub('2', "0", "absent.exe")}));
  }
  ASSERT_TRUE(test::WriteMainDatabase(dbPath_, records));
  ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
  std::atomic<int> answered{0};
  ScanRecorder::Get().onEvent = [&](int code, const char*) {
    if (code == VYR_CB_RECORD || code == VYR_CB_SCAN_STOPPED || code == VYR_CB_SCAN_FINISHED) {
      VYR_FileScan("C:\\windows\\notepad.exe");
      VYR_DBPatternCount();
      ++answered;
    }
  };
  for (int delay : {0, 5, 30}) {
    SCOPED_TRACE("release after " + std::to_string(delay) + " ms");
    ScanRecorder::Get().Clear();
    answered = 0;
    // The release gave the stop flags back their values: each round scans.
    ASSERT_NE(VYR_Scan(), 0);
    Sleep(static_cast<DWORD>(delay));
    std::future<void> release = std::async(std::launch::async, [] { VYR_Release(); });
    WithinAMinute(release, "VYR_Release during a scan");
    const std::vector<int> codes = ScanRecorder::Get().Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_TRUE(codes.back() == VYR_CB_SCAN_STOPPED || codes.back() == VYR_CB_SCAN_FINISHED);
    EXPECT_EQ(answered.load(), static_cast<int>(codes.size()));
  }
}

}  // namespace
}  // namespace vyr
