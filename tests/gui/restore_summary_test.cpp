// What the window says after a restore: a heading for each outcome, the
// three lists from the engine's callbacks, each cut to fit a message box.
#include <gtest/gtest.h>

#include <string>

#include "tools/vyrgui/restore_summary.h"
#include "tools/vyrgui/texts.h"
#include "vyr/engine.h"

namespace vyr::gui {
namespace {

using host::RestoreReport;
using host::RestoreStatus;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

RestoreReport Mixed() {
  RestoreReport r;
  r.restored = {"C:\\x\\a.txt", "[HKEY_CURRENT_USER\\Software\\S] \"Run\""};
  r.kept = {{"C:\\x\\notes.txt", "C:\\x\\notes (restored).txt"},
            {"[HKEY_CURRENT_USER\\Software\\S] \"v\"", ""}};
  r.skipped = {{VYR_RESTORE_PROTECTED, "C:\\Windows\\system32\\svchost.exe"},
               {VYR_RESTORE_LINK, "C:\\j\\b.dll"},
               {"a reason of a later engine", "C:\\later"},
               {"", "C:\\unsaid"}};
  return r;
}

TEST(RestoreSummary, EachOutcomeHasItsHeadingTitleAndLists) {
  const struct {
    RestoreStatus status;
    const char* heading;
    const char* title;
  } cases[] = {
      {RestoreStatus::kRestored, "The backup of Sample.Toolbar was restored from\nC:\\b\\t.bak",
       "restore done"},
      {RestoreStatus::kPartial,
       "The backup of Sample.Toolbar was restored only in part from\nC:\\b\\t.bak",
       "restore partial"},
      {RestoreStatus::kNothing,
       "Nothing of the backup of Sample.Toolbar was restored from\nC:\\b\\t.bak",
       "nothing restored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string text = RestoreReportText(c.status, Mixed(), "Sample.Toolbar", "C:\\b\\t.bak");
    EXPECT_EQ(text.rfind(c.heading, 0), 0u) << text;
    EXPECT_STREQ(RestoreTitle(c.status), c.title);
    // The lists in their order, each line under its heading.
    const std::string lists =
        "\n\nPut back:"
        "\n    C:\\x\\a.txt"
        "\n    [HKEY_CURRENT_USER\\Software\\S] \"Run\""
        "\n\nKept, because something else stands there now:"
        "\n    C:\\x\\notes.txt  (the backup's copy is C:\\x\\notes (restored).txt)"
        "\n    [HKEY_CURRENT_USER\\Software\\S] \"v\"  (it keeps the data it has now)"
        "\n\nNot restored:"
        "\n    C:\\Windows\\system32\\svchost.exe  (a protected system object)"
        "\n    C:\\j\\b.dll  (a link is on the way to it)"
        "\n    C:\\later  (a reason of a later engine)"
        "\n    C:\\unsaid  (no reason given)";
    EXPECT_EQ(text.substr(std::string(c.heading).size()), lists);
  }
}

TEST(RestoreSummary, ArchiveReasonsAndNoReasonAtAll) {
  RestoreReport damaged;
  damaged.skipped = {{VYR_RESTORE_DAMAGED, "C:\\b\\t.bak"}};
  const std::string text = RestoreReportText(RestoreStatus::kNothing, damaged, "T", "C:\\b\\t.bak");
  EXPECT_NE(text.find("\n    C:\\b\\t.bak  (the archive is damaged)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Put back:"), std::string::npos) << text;
  EXPECT_EQ(text.find("no reason"), std::string::npos) << text;

  // An engine that sends no callbacks at all: the user is told that much.
  const std::string bare = RestoreReportText(RestoreStatus::kNothing, {}, "T", "C:\\b\\t.bak");
  EXPECT_NE(bare.find("The engine named no reason."), std::string::npos) << bare;
  const std::string done = RestoreReportText(RestoreStatus::kRestored, {}, "T", "C:\\b\\t.bak");
  EXPECT_EQ(done.find("no reason"), std::string::npos) << done;
}

TEST(RestoreSummary, ListsStopAtTheirLimitsAndSayHowManyMore) {
  // Sizes of the lists put back, kept, not restored; the lines each shows.
  const struct {
    std::size_t sizes[3];
    std::size_t shown[3];
  } cases[] = {
      {{15, 0, 0}, {15, 0, 0}},         // up to the limit: whole
      {{16, 0, 0}, {15, 0, 0}},         // one more: cut, "and 1 more"
      {{400, 15, 0}, {15, 15, 0}},      // two lists may both show 15
      {{400, 2, 400}, {14, 2, 14}},     // three: 30 in all, short ones whole
      {{400, 400, 400}, {10, 10, 10}},  // long ones share evenly
      {{3, 400, 1}, {3, 15, 1}},
  };
  const char* const prefixes[] = {"\n    C:\\r\\", "\n    C:\\k\\", "\n    C:\\s\\"};
  // What follows an object's number on its line: the line end, or its note.
  const char* const ends[] = {"\n", "  (", "  ("};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizes[0]) + "/" + std::to_string(c.sizes[1]) + "/" +
                 std::to_string(c.sizes[2]));
    RestoreReport r;
    for (std::size_t i = 0; i < c.sizes[0]; ++i) {
      r.restored.push_back("C:\\r\\" + std::to_string(i));
    }
    for (std::size_t i = 0; i < c.sizes[1]; ++i) {
      r.kept.push_back({"C:\\k\\" + std::to_string(i), "C:\\k\\copy"});
    }
    for (std::size_t i = 0; i < c.sizes[2]; ++i) {
      r.skipped.push_back({VYR_RESTORE_PROTECTED, "C:\\s\\" + std::to_string(i)});
    }
    const std::string text = RestoreReportText(RestoreStatus::kPartial, r, "T", "A") + "\n";
    std::size_t cut = 0;
    for (int list = 0; list < 3; ++list) {
      SCOPED_TRACE(list);
      EXPECT_EQ(Occurrences(text, prefixes[list]), c.shown[list]) << text;
      if (c.sizes[list] == 0) continue;
      // The first ones, in order: the last shown is number shown - 1, and
      // the line after it tells how many more there are, if any.
      const std::size_t at =
          text.find(prefixes[list] + std::to_string(c.shown[list] - 1) + ends[list]);
      ASSERT_NE(at, std::string::npos) << text;
      const std::size_t next = text.find('\n', at + 1) + 1;
      const std::string line = text.substr(next, text.find('\n', next) - next);
      const bool isCut = c.sizes[list] > c.shown[list];
      cut += isCut;
      EXPECT_EQ(
          line == "    \xE2\x80\xA6 and " + std::to_string(c.sizes[list] - c.shown[list]) + " more",
          isCut)
          << line;
    }
    EXPECT_EQ(Occurrences(text, "\xE2\x80\xA6"), cut) << text;
  }
}

// The result view: one row per object, in the order of the lists, with
// where the copy went or why it stayed out.
TEST(RestoreSummary, EveryObjectIsARowOfTheResultView) {
  const std::vector<std::vector<std::string>> rows = RestoreRows(Mixed());
  const std::vector<std::vector<std::string>> expected = {
      {"put back", "C:\\x\\a.txt", ""},
      {"put back", "[HKEY_CURRENT_USER\\Software\\S] \"Run\"", ""},
      {"kept: something else stands there now", "C:\\x\\notes.txt",
       "the backup's copy is C:\\x\\notes (restored).txt"},
      {"kept: something else stands there now", "[HKEY_CURRENT_USER\\Software\\S] \"v\"",
       "it keeps the data it has now"},
      {"not restored", "C:\\Windows\\system32\\svchost.exe", text::kRestoreWhyProtected},
      {"not restored", "C:\\j\\b.dll", text::kRestoreWhyLink},
      {"not restored", "C:\\later", "a reason of a later engine"},
      {"not restored", "C:\\unsaid", text::kRestoreWhyUnknown},
  };
  ASSERT_EQ(rows.size(), expected.size());
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(RestoreRows({}).empty());
}

TEST(RestoreSummary, StatusLineCountsTheLists) {
  EXPECT_EQ(RestoreStatusText(Mixed()), "Restore done: 2 restored, 2 kept, 4 not restored.");
}

}  // namespace
}  // namespace vyr::gui
