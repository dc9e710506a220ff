// What a host makes of a restore's callbacks: the three lists in order, the
// texts split at their TAB, and every other code left to the scan's sink.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/host/restore_events.h"

namespace vyr::host {
namespace {

using Calls = std::vector<std::pair<int, const char*>>;
using Strings = std::vector<std::string>;

// Replays callback sequences through AddRestoreEvent into a RestoreReport and compares its lists
// and counts with a table. Further tests cover the mapping of results and reasons, and
// RestoreCapture, which installs its own callback for as long as it lives. FakeEngine plays the
// engine there: its state is static because the callbacks are plain function pointers without a
// context argument, so a test has to set it up before use.
struct Case {
  const char* name;
  Calls calls;
  Strings restored;
  std::vector<KeptObject> kept;
  std::vector<SkippedObject> skipped;
};

// A kept text reads object, TAB, copy; a skipped text reads reason, TAB, object. Without a TAB the
// whole text is the object, which leaves the copy or the reason empty.
const Case kCases[] = {
    {"nothing said", {}, {}, {}, {}},
    {"each kind, in the order sent",
     {{VYR_CB_RESTORE_ITEM, "C:\\x\\a.txt"},
      {VYR_CB_RESTORE_KEPT, "C:\\x\\notes.txt\tC:\\x\\notes (restored).txt"},
      {VYR_CB_RESTORE_SKIPPED, "protected\tC:\\Windows\\system32\\svchost.exe"},
      {VYR_CB_RESTORE_ITEM, "[HKEY_CURRENT_USER\\Software\\S] \"Run\""},
      {VYR_CB_RESTORE_SKIPPED, "not a full path\t..\\evil.dll"}},
     {"C:\\x\\a.txt", "[HKEY_CURRENT_USER\\Software\\S] \"Run\""},
     {{"C:\\x\\notes.txt", "C:\\x\\notes (restored).txt"}},
     {{"protected", "C:\\Windows\\system32\\svchost.exe"}, {"not a full path", "..\\evil.dll"}}},
    // A registry value keeps its data: there is no copy.
    {"kept without a copy",
     {{VYR_CB_RESTORE_KEPT, "[HKEY_CURRENT_USER\\Software\\S] \"v\"\t"}},
     {},
     {{"[HKEY_CURRENT_USER\\Software\\S] \"v\"", ""}},
     {}},
    {"texts without their TAB are all object",
     {{VYR_CB_RESTORE_KEPT, "C:\\x\\notes.txt"}, {VYR_CB_RESTORE_SKIPPED, "C:\\y"}},
     {},
     {{"C:\\x\\notes.txt", ""}},
     {{"", "C:\\y"}}},
    // Only the first TAB splits: the rest belongs to the object.
    {"a second TAB stays in the object",
     {{VYR_CB_RESTORE_SKIPPED, "cannot write\tC:\\odd\tname"},
      {VYR_CB_RESTORE_KEPT, "C:\\a\tC:\\a (restored)\tx"}},
     {},
     {{"C:\\a", "C:\\a (restored)\tx"}},
     {{"cannot write", "C:\\odd\tname"}}},
    {"empty and null texts",
     {{VYR_CB_RESTORE_ITEM, ""},
      {VYR_CB_RESTORE_ITEM, nullptr},
      {VYR_CB_RESTORE_KEPT, ""},
      {VYR_CB_RESTORE_SKIPPED, "\t"}},
     {"", ""},
     {{"", ""}},
     {{"", ""}}},
    {"other codes are not a restore's",
     {{VYR_CB_REPAIR_ITEM, "C:\\removed"},
      {VYR_CB_RECORD, "Threat"},
      {VYR_CB_REPAIR_NOT_EXACT, "C:\\n"},
      {18, "future\tcode"},
      {-1, "x"},
      {VYR_CB_RESTORE_ITEM, "C:\\back"}},
     {"C:\\back"},
     {},
     {}},
};

TEST(RestoreEvents, CallbackSequencesGiveTheListsAndCounts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RestoreReport report;
    std::size_t taken = 0;
    for (const auto& [code, text] : c.calls) {
      // The return value tells whether the code was a restore's. In the last row six calls are
      // made and one is taken.
      if (AddRestoreEvent(report, code, text)) ++taken;
    }
    EXPECT_EQ(report.restored, c.restored);
    EXPECT_EQ(report.kept, c.kept);
    EXPECT_EQ(report.skipped, c.skipped);
    // Built from the expected lists, not from the report, so Counts() is checked against an
    // independent figure.
    const RestoreCounts counts{c.restored.size(), c.kept.size(), c.skipped.size()};
    EXPECT_EQ(report.Counts(), counts);
    EXPECT_EQ(taken, counts.restored + counts.kept + counts.skipped);
  }
}

TEST(RestoreEvents, ResultsAndReasons) {
  EXPECT_EQ(StatusOfRestore(VYR_OK), RestoreStatus::kRestored);
  EXPECT_EQ(StatusOfRestore(VYR_PARTIAL), RestoreStatus::kPartial);
  // int{} gives the list one element type, which its deduction needs. A result that is neither
  // VYR_OK nor VYR_PARTIAL, even the unknown -1, counts as nothing restored.
  for (const int result : {int{VYR_STOPPED}, int{VYR_REFUSED}, int{VYR_CANNOT_OPEN}, -1}) {
    EXPECT_EQ(StatusOfRestore(result), RestoreStatus::kNothing) << result;
  }
  EXPECT_STREQ(RestoreStatusName(RestoreStatus::kRestored), "restored");
  EXPECT_STREQ(RestoreStatusName(RestoreStatus::kPartial), "partial");
  EXPECT_STREQ(RestoreStatusName(RestoreStatus::kNothing), "nothing restored");
  for (const char* r :
       {VYR_RESTORE_CANNOT_OPEN, VYR_RESTORE_DAMAGED, VYR_RESTORE_EMPTY, VYR_RESTORE_NO_ROOM}) {
    EXPECT_TRUE(IsArchiveReason(r)) << r;
  }
  // The empty reason is what a skipped text without a TAB yields, and it must not pass for a
  // reason about the archive.
  for (const char* r : {VYR_RESTORE_PROTECTED, VYR_RESTORE_NOT_BACKED_UP, VYR_RESTORE_DELETION,
                        VYR_RESTORE_NOT_A_PATH, VYR_RESTORE_LINK, VYR_RESTORE_CANNOT_WRITE, ""}) {
    EXPECT_FALSE(IsArchiveReason(r)) << r;
  }
}

// A stand-in for the engine's SetVYRCallBack and the scan's sink.
struct FakeEngine {
  static inline EngineCallback callback = nullptr;
  static inline std::string hostName;
  // Holds copies of the texts, so the comparison at the end does not depend on how long a
  // callback's pointer stays valid.
  static inline std::vector<std::pair<int, std::string>> forwarded;

  static void VYR_CALL Set(EngineCallback cb, const char* name) {
    callback = cb;
    hostName = name;
  }
  static void VYR_CALL ScanSink(int code, const char* text) { forwarded.emplace_back(code, text); }
};

TEST(RestoreCapture, TakesTheRestoreCodesForwardsTheRestAndPutsTheOldCallbackBack) {
  FakeEngine::Set(&FakeEngine::ScanSink, "host");
  // The list is static and keeps its entries from one run of the test to the next.
  FakeEngine::forwarded.clear();
  {
    RestoreCapture capture(&FakeEngine::Set, &FakeEngine::ScanSink, "host");
    // Fatal, because otherwise the calls below would go straight to ScanSink and say nothing about
    // the capture.
    ASSERT_NE(FakeEngine::callback, &FakeEngine::ScanSink);
    EXPECT_EQ(FakeEngine::hostName, "host");
    FakeEngine::callback(VYR_CB_RESTORE_ITEM, "C:\\a");
    FakeEngine::callback(VYR_CB_REPAIR_ITEM, "C:\\removed");
    FakeEngine::callback(VYR_CB_RESTORE_SKIPPED, "link\tC:\\j\\b");
    const RestoreReport first = capture.Take();
    EXPECT_EQ(first.restored, Strings{"C:\\a"});
    EXPECT_EQ(first.skipped, (std::vector<SkippedObject>{{"link", "C:\\j\\b"}}));
    // Take hands over what came so far, once.
    FakeEngine::callback(VYR_CB_RESTORE_KEPT, "C:\\c\tC:\\c (restored)");
    const RestoreReport second = capture.Take();
    // Just the kept object that came after the first Take; the restored and skipped ones are not
    // handed over again.
    EXPECT_EQ(second.Counts(), (RestoreCounts{0, 1, 0}));
  }
  // The end of the block destroyed the capture, and that put the sink back under the same host
  // name.
  EXPECT_EQ(FakeEngine::callback, &FakeEngine::ScanSink);
  EXPECT_EQ(FakeEngine::hostName, "host");
  // One entry of the four calls: the restore codes did not reach the sink as well.
  EXPECT_EQ(FakeEngine::forwarded,
            (std::vector<std::pair<int, std::string>>{{VYR_CB_REPAIR_ITEM, "C:\\removed"}}));

  // A new capture starts empty, whatever the last one left untaken.
  {
    RestoreCapture capture(&FakeEngine::Set, &FakeEngine::ScanSink, "host");
    // Stays untaken on purpose, so that the capture made after this block would show any leftover.
    FakeEngine::callback(VYR_CB_RESTORE_ITEM, "C:\\left");
  }
  // With no sink to forward to, a foreign code must be dropped without a call through the null
  // pointer. The zero counts also show that it was not taken for a restore event.
  RestoreCapture capture(&FakeEngine::Set, nullptr, "host");
  FakeEngine::callback(VYR_CB_REPAIR_ITEM, "dropped: no one to forward to");
  EXPECT_EQ(capture.Take().Counts(), RestoreCounts{});
}

}  // namespace
}  // namespace vyr::host
