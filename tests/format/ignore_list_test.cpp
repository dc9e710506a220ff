// The ignore list's text form and its matching rule: what a user's file
// reads as, what a damaged one costs, and which findings an entry ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/ignore_format.h"

namespace vyr::host {
namespace {

using Lines = std::vector<std::string>;
using namespace std::literals;

// Builds a finding from its name and its two evidence lists, so that the cases below can state one
// in a single expression.
FindingCopy Finding(std::string name, Lines files, Lines keys) {
  FindingCopy f;
  f.threatName = std::move(name);
  f.fileEvidence = std::move(files);
  f.registryEvidence = std::move(keys);
  // Counted from the fields, because the parameters have already been moved from. The count has to
  // stay the sum of both lists.
  f.evidenceCount = static_cast<int32_t>(f.fileEvidence.size() + f.registryEvidence.size());
  return f;
}

// Compares the lists in order, which is stricter than the matching rule: reading a file has to
// keep its line order.
void ExpectEntry(const IgnoreEntry& e, const std::string& name, const Lines& files,
                 const Lines& keys) {
  EXPECT_EQ(e.threatName, name);
  EXPECT_EQ(e.fileEvidence, files);
  EXPECT_EQ(e.registryEvidence, keys);
}

TEST(IgnoreListText, ReadsEntriesCommentsAndBothLineEnds) {
  // The byte order mark has to be skipped, or the first line would not start with "#" and would
  // count as an unknown line. Exactly one space follows a keyword and the rest is taken as it
  // stands, so "file  two spaces: part of the text " keeps one leading and one trailing space. A
  // threat line opens a new entry even without a blank line before it, and the last line needs no
  // line end.
  const IgnoreLoad load = ParseIgnoreList(
      "\xEF\xBB\xBF# saved by Notepad\r\n"
      "\r\n"
      "threat Sample.Toolbar\r\n"
      "file c:\\program files\\sample\\toolbar.dll\r\n"
      "# a comment inside an entry\r\n"
      "registry HKEY_LOCAL_MACHINE\\Software\\Sample\r\n"
      "file  two spaces: part of the text \r\n"
      "  \t\r\n"
      "threat Lf.Only\n"
      "registry HKEY_CURRENT_USER\\Software\\\xB0\xA1\n"
      "threat Next.Without.Blank\n"
      "file x");
  EXPECT_TRUE(load.problems.empty());
  EXPECT_FALSE(load.fileMissing);
  ASSERT_EQ(load.entries.size(), 3u);
  ExpectEntry(load.entries[0], "Sample.Toolbar",
              {"c:\\program files\\sample\\toolbar.dll", " two spaces: part of the text "},
              {"HKEY_LOCAL_MACHINE\\Software\\Sample"});
  ExpectEntry(load.entries[1], "Lf.Only", {}, {"HKEY_CURRENT_USER\\Software\\\xB0\xA1"});
  ExpectEntry(load.entries[2], "Next.Without.Blank", {"x"}, {});
}

TEST(IgnoreListText, DamagedEntriesAreSkippedAndNamedByLine) {
  struct Case {
    const char* name;
    // A view with its own length, since the binary case contains NUL bytes. Built from a plain
    // char pointer, its text would end at the first NUL and the threat line after it would never
    // be parsed.
    std::string_view text;
    Lines kept;          // threat names of the entries read
    Lines problemLines;  // "line N" of each problem, in order
  };
  const Case cases[] = {
      {"unknown line inside an entry",
       "threat Bad\r\nfile a\r\nFile b\r\nregistry c\r\n\r\nthreat Good\r\nfile a\r\n",
       {"Good"},
       {"line 3"}},
      {"evidence before any threat",
       "file a\r\nregistry b\r\n\r\nthreat Good\r\n",
       {"Good"},
       {"line 1"}},
      {"a keyword without its space",
       "threat\r\n\r\nthreat Good\r\nfile\r\n",
       {},
       {"line 1", "line 4"}},
      {"a threat line ends the skipping",
       "threat Bad\r\nnonsense\r\nthreat Good\r\nfile a\r\n",
       {"Good"},
       {"line 2"}},
      {"binary noise", "\x01\x02\xff\r\n\0\0\r\nthreat Good\r\n"sv, {"Good"}, {"line 1"}},
      {"only comments and blanks", "# a\r\n\r\n# b\r\n", {}, {}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IgnoreLoad load = ParseIgnoreList(c.text);
    Lines kept;
    for (const IgnoreEntry& e : load.entries) kept.push_back(e.threatName);
    EXPECT_EQ(kept, c.kept);
    ASSERT_EQ(load.problems.size(), c.problemLines.size());
    for (std::size_t i = 0; i < c.problemLines.size(); ++i) {
      EXPECT_EQ(load.problems[i].rfind(c.problemLines[i] + ":", 0), 0u) << load.problems[i];
    }
  }
}

TEST(IgnoreListText, FormatReadsBackAsTheSameEntries) {
  // Texts that a careless reader would alter: a value ending in CR is written as "\r\r\n" and may
  // lose only the last CR, a "#" after the keyword starts no comment, and spaces around a name or
  // alone as evidence are kept.
  const std::vector<IgnoreEntry> entries = {
      {"Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll"}, {"HKEY_CURRENT_USER\\Software\\S"}},
      {"No.Evidence", {}, {}},
      {"Ends.In.CR", {"c:\\odd\r"}, {"# not a comment"}},
      {"  spaced name  ", {" "}, {}},
  };
  const std::string text = FormatIgnoreList(entries);
  // The first LF must be the one in the first CR LF. A bare LF before it makes the left side
  // smaller, and a text without any LF fails too, because npos + 1 wraps to 0.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "lines end in CR LF";
  EXPECT_NE(text.find("\r\n\r\nthreat Sample.Toolbar\r\nfile c:\\a.dll\r\nfile c:\\b.dll\r\n"
                      "registry HKEY_CURRENT_USER\\Software\\S\r\n"),
            std::string::npos)
      << text;
  const IgnoreLoad back = ParseIgnoreList(text);
  EXPECT_TRUE(back.problems.empty());
  ASSERT_EQ(back.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ExpectEntry(back.entries[i], entries[i].threatName, entries[i].fileEvidence,
                entries[i].registryEvidence);
  }
}

// The format has one line per value, so "Two\nLines" would read back as the threat "Two" and an
// unknown line. Such an entry is left out whole, even when just one evidence line holds the line
// feed, and the entries after it are still written.
TEST(IgnoreListText, EntriesWithALineFeedAreNotWritten) {
  const std::vector<IgnoreEntry> entries = {
      {"Two\nLines", {}, {}}, {"Kept", {"a\nb"}, {}}, {"Also.Kept", {"a"}, {}}};
  EXPECT_FALSE(IgnoreEntryWritable(entries[0]));
  EXPECT_FALSE(IgnoreEntryWritable(entries[1]));
  const IgnoreLoad back = ParseIgnoreList(FormatIgnoreList(entries));
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].threatName, "Also.Kept");
}

TEST(IgnoreListMatch, SameNameAndSameEvidenceInAnyOrder) {
  // The repeated c:\a.dll is deliberate: evidence is compared with its repeats. A finding with a,
  // b, b has the same count and the same distinct lines as a, b, a, yet must not match.
  const IgnoreEntry entry{"Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll"}, {"HKCU\\S"}};
  struct Case {
    const char* name;
    FindingCopy finding;
    bool ignored;
  };
  // File and registry lines are compared separately, so moving HKCU\S to the file list fails
  // although the total stays four. Names and lines are compared with their letter case.
  const Case cases[] = {
      {"same lines",
       Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll"}, {"HKCU\\S"}), true},
      {"other order",
       Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\a.dll", "c:\\b.dll"}, {"HKCU\\S"}), true},
      {"other name",
       Finding("Sample.toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll"}, {"HKCU\\S"}), false},
      {"a line more",
       Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll", "c:\\c.dll"}, {"HKCU\\S"}),
       false},
      {"a line less", Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll"}, {"HKCU\\S"}), false},
      {"a repeat less, a line more",
       Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\b.dll"}, {"HKCU\\S"}), false},
      {"a line changed by case",
       Finding("Sample.Toolbar", {"C:\\a.dll", "c:\\b.dll", "c:\\a.dll"}, {"HKCU\\S"}), false},
      {"a file line as registry",
       Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll", "HKCU\\S"}, {}), false},
      {"no registry line", Finding("Sample.Toolbar", {"c:\\a.dll", "c:\\b.dll", "c:\\a.dll"}, {}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IgnoreEntryMatches(entry, c.finding), c.ignored);
  }
}

// The two engines of 64-bit Windows mark the other view's objects: the
// 32-bit engine's "X (64-bit)" is the 64-bit engine's "X", its "Y" the other's
// "Y (32-bit)". An entry of one engine holds for the other's finding.
TEST(IgnoreListMatch, AnEntryOfOneEngineHoldsForTheOther) {
  const IgnoreEntry from32{"Sample.Native",
                           {"C:\\windows\\system32\\n.dll (64-bit)"},
                           {"HKLM\\Software\\N (64-bit)", "HKLM\\Software\\W"}};
  struct Case {
    const char* name;
    FindingCopy finding;
    bool ignored;
  };
  // In the second case N loses its mark and W gains one, since each engine marks only the other's
  // view. The third finding has W in both views, three registry lines against the entry's two, so
  // it is not ignored. A mark counts only at the very end of a line: "n.dll (64-bit) x" keeps it
  // as part of the name.
  const Case cases[] = {
      {"the same engine's finding",
       Finding("Sample.Native", {"C:\\windows\\system32\\n.dll (64-bit)"},
               {"HKLM\\Software\\N (64-bit)", "HKLM\\Software\\W"}),
       true},
      {"the 64-bit engine's finding",
       Finding("Sample.Native", {"C:\\windows\\system32\\n.dll"},
               {"HKLM\\Software\\N", "HKLM\\Software\\W (32-bit)"}),
       true},
      {"an object more in one view",
       Finding("Sample.Native", {"C:\\windows\\system32\\n.dll"},
               {"HKLM\\Software\\N", "HKLM\\Software\\W (32-bit)", "HKLM\\Software\\W"}),
       false},
      {"a mark inside a name stays",
       Finding("Sample.Native", {"C:\\windows\\system32\\n.dll (64-bit) x"},
               {"HKLM\\Software\\N", "HKLM\\Software\\W"}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IgnoreEntryMatches(from32, c.finding), c.ignored);
  }
}

TEST(IgnoreListMatch, TheEntryOfAFindingIgnoresIt) {
  const FindingCopy f = Finding("X", {"c:\\x"}, {"HKLM\\X", "HKLM\\Y"});
  // An entry made from a finding must match that same finding, or ignoring it would have no effect
  // on the next scan.
  const IgnoreEntry entry = IgnoreEntryFor(f);
  EXPECT_TRUE(IgnoreEntryMatches(entry, f));
  // Two entries are the same under the rule used for matching: the order of the lines is free, but
  // a missing line makes them differ.
  EXPECT_TRUE(SameIgnoreEntry(entry, {"X", {"c:\\x"}, {"HKLM\\Y", "HKLM\\X"}}));
  EXPECT_FALSE(SameIgnoreEntry(entry, {"X", {"c:\\x"}, {"HKLM\\Y"}}));
}

}  // namespace
}  // namespace vyr::host
