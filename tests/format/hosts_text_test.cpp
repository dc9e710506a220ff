// The hosts file's text: its lines, its address lines, what a match names,
// and what the repair leaves of the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/probes/hosts_text.h"
#include "engine/probes/text_pattern.h"

namespace vyr::hosts {
namespace {

// A line end is CR LF, CR alone or LF alone, and CR directly before LF counts as one end. Text
// after the last end forms a final line with an empty end, but a text that closes with an end gets
// no extra empty line: "a\r\r\n" gives two lines, not three. Each line's text followed by its end
// spells the input again, with no byte lost.
TEST(HostsTextTest, EveryLineEndEndsALine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> lines;  // text, end
  };
  const Case cases[] = {
      {"the three ends and none",
       "a\r\nb\rc\nd",
       {{"a", "\r\n"}, {"b", "\r"}, {"c", "\n"}, {"d", ""}}},
      {"CR before CR LF: two lines", "a\r\r\n", {{"a", "\r"}, {"", "\r\n"}}},
      {"LF CR: two line ends", "a\n\rb", {{"a", "\n"}, {"", "\r"}, {"b", ""}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    // The lines are gathered into one vector and compared at once, so a missing or surplus line
    // fails as surely as a wrong text or end.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const Line& line : SplitLines(c.text)) lines.emplace_back(line.text, line.end);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// An address line has its address in the first column: a blank or "#" there, or an empty line,
// gives nullopt. "#" ends the names even in the middle of a word, so "a.example#b.example c"
// yields a.example alone, and c is lost with the comment.
TEST(HostsTextTest, AnAddressLineHasAnAddressAndTheNamesBeforeAComment) {
  struct Case {
    std::string line;
    // nullopt means the line is no address line. A list of one word is something else: a line that
    // parses, but has an address and no names.
    std::optional<std::vector<std::string>> words;  // address, then the names
  };
  const Case cases[] = {
      {"127.0.0.1\tlocalhost  ads.example\t", {{"127.0.0.1", "localhost", "ads.example"}}},
      {"127.0.0.1 a.example#b.example c", {{"127.0.0.1", "a.example"}}},
      {"127.0.0.1 # a.example", {{"127.0.0.1"}}},
      {"127.0.0.1", {{"127.0.0.1"}}},
      {"#127.0.0.1 a.example", std::nullopt},
      {" 127.0.0.1 a.example", std::nullopt},
      {"\t127.0.0.1 a.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<AddressLine> parsed = ParseAddressLine(c.line);
    // Both sides must agree on having a value before either is dereferenced below. ASSERT leaves
    // the whole test at the first mismatch, so later cases do not run then.
    ASSERT_EQ(parsed.has_value(), c.words.has_value()) << c.line;
    if (!parsed) continue;
    std::vector<std::string> words = {std::string(parsed->address)};
    for (const std::string_view name : parsed->names) words.emplace_back(name);
    EXPECT_EQ(words, *c.words) << c.line;
  }
}

// What a hosts pattern is matched against: the names, never the comment.
TEST(HostsTextTest, TheHostTextIsTheNamesWithoutTheComment) {
  struct Case {
    const char* what;
    std::string line;
    // The names in lower case, joined with nothing between them: "ads.example" and
    // "tracker.example" become "ads.exampletracker.example". A line without names has an empty
    // host text.
    std::string hostText;
    // A plain pattern has to equal the whole host text, while one that starts with "$SF$:" needs
    // only to occur somewhere in it. So "$SF$:tracker." matches inside the two joined names, and
    // the empty plain pattern matches just the empty host text.
    std::vector<std::pair<std::string, bool>> patterns;  // pattern, matches
  };
  const Case cases[] = {
      {"no comment",
       "0.0.0.0 Ads.Example",
       "ads.example",
       {{"ads.example", true}, {"$SF$:ads", true}}},
      {"a comment after a blank",
       "0.0.0.0 ads.example # tracker",
       "ads.example",
       {{"ads.example", true}, {"ads.example#tracker", false}, {"$SF$:tracker", false}}},
      {"\"#\" glued to the name",
       "0.0.0.0 ads.example#tracker",
       "ads.example",
       {{"ads.example", true}, {"$SF$:example#", false}, {"$SF$:tracker", false}}},
      {"tabs around the comment",
       "0.0.0.0\tads.example\t#\ttracker\t",
       "ads.example",
       {{"ads.example", true}, {"$SF$:tracker", false}}},
      {"two names and a comment",
       "0.0.0.0 ads.example\ttracker.example #blocked by hand",
       "ads.exampletracker.example",
       {{"ads.exampletracker.example", true}, {"$SF$:tracker.", true}, {"$SF$:hand", false}}},
      {"a comment alone after the address",
       "0.0.0.0 # ads.example",
       "",
       {{"", true}, {"$SF$:ads", false}}},
  };
  for (const Case& c : cases) {
    const std::optional<AddressLine> parsed = ParseAddressLine(c.line);
    // The loop below dereferences the parsed line, so a line that fails to parse has to stop the
    // test here.
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(HostText(*parsed), c.hostText) << c.what;
    for (const auto& [pattern, matches] : c.patterns) {
      EXPECT_EQ(probes::TextPattern(pattern).Matches(HostText(*parsed)), matches)
          << c.what << ", pattern " << pattern;
    }
  }
}

TEST(HostsTextTest, EntryKeysJoinAndSplitAtBlanks) {
  // A pair key is address, tab, name; a blank separates one key from the next. Names are split at
  // blanks and tabs, so neither separator can occur inside a part, and joined keys can be split
  // again without loss.
  EXPECT_EQ(JoinPairKeys({"1.2.3.4\ta.example", "1.2.3.4\tb.example"}),
            "1.2.3.4\ta.example 1.2.3.4\tb.example");
  EXPECT_EQ(JoinPairKeys({}), "");
  EXPECT_EQ(SplitPairKeys("1.2.3.4\ta.example 1.2.3.4\tb.example"),
            (std::vector<std::string>{"1.2.3.4\ta.example", "1.2.3.4\tb.example"}));
  // No keys and the empty text stand for each other. Splitting "" must give an empty list, not a
  // list with one empty key.
  EXPECT_EQ(SplitPairKeys(""), std::vector<std::string>{});
  // Both halves are lowered, so keys made from differently typed lines compare equal as plain
  // strings.
  EXPECT_EQ(PairKey("FE80::1", "Ads.Example"), "fe80::1\tads.example");
}

// The scan and the repair on one text: every address line the scan would
// load whose address and host text `pattern` matches gives its entry key, and
// the repair takes what those keys name out of the text.
std::string ScanAndRemove(const std::string& text, const std::string& address,
                          const std::string& pattern) {
  const probes::TextPattern match(pattern);
  // Keys of all matching lines are collected first and the text is changed once at the end, so the
  // scan sees the text as it was. The same key may be collected more than once.
  std::vector<std::string> keys;
  for (const Line& line : SplitLines(text)) {
    const std::optional<AddressLine> parsed = ParseAddressLine(line.text);
    if (!parsed || ToLower(parsed->address) != ToLower(address)) continue;
    const std::string hostText = HostText(*parsed);
    std::vector<std::string> names;
    // Lowered like the host text, so that the names laid end to end spell it character for
    // character and a match in it can be traced to the names it covers.
    for (const std::string_view name : parsed->names) names.push_back(ToLower(name));
    if (!match.Matches(hostText)) continue;
    // One match can cover several names. For "x.com a.example b.example y.com" the fragment
    // "exampleb" lies across the end of a.example and the start of b.example, so the returned text
    // holds two pair keys, which are split here. x.com and y.com are not touched and get none.
    for (std::string& key : SplitPairKeys(MatchedEntryKey(address, names, hostText, match)))
      keys.push_back(std::move(key));
  }
  return RemoveEntries(text, keys);
}

// Builds one line of 20,001 names, roughly 289,000 characters, with the name to remove near the
// middle, so that a limit on line length or name count would show.
std::string LongLine() {
  std::string line = "127.0.0.1";
  for (int i = 0; i < 20000; ++i) {
    line += " n" + std::to_string(i) + ".example";
    // The tab sets this name apart from its neighbours, which follow single blanks. It has to
    // vanish together with the name for the result to equal LongLineWithout().
    if (i == 10000) line += "\tads.example";
  }
  return line;
}

// The expected text for LongLine(). The two loops must build the same numbered names, or the
// long-line case fails for a reason that has nothing to do with the repair.
std::string LongLineWithout() {
  std::string line = "127.0.0.1";
  for (int i = 0; i < 20000; ++i) line += " n" + std::to_string(i) + ".example";
  return line;
}

TEST(HostsTextTest, TheRepairTakesOutOnlyTheNamesTheMatchCovers) {
  struct Case {
    const char* what;
    std::string text;
    std::string address, pattern;
    std::string expected;
  };
  // A removed name takes the blanks before it along, and those after it stay. When a line loses
  // its last name, the whole line goes, with its comment and line end; a line that never had a
  // name stays. In the case "a b", "ab", "a" with the pattern "ab", the first two lines match and
  // give the keys for a, b and ab, and the key for a then empties the third line too.
  const Case cases[] = {
      {"one name of a line with several",
       "# hosts\r\n127.0.0.1 localhost ads.example\r\n::1 localhost\r\n", "127.0.0.1",
       "$SF$:ads.example", "# hosts\r\n127.0.0.1 localhost\r\n::1 localhost\r\n"},
      {"CR-only line ends", "# hosts\r127.0.0.1 localhost ads.example\r127.0.0.1 keep.example\r",
       "127.0.0.1", "$SF$:ads.example", "# hosts\r127.0.0.1 localhost\r127.0.0.1 keep.example\r"},
      {"LF-only line ends", "127.0.0.1 ads.example localhost\n\n127.0.0.1 keep.example\n",
       "127.0.0.1", "$SF$:ads.example", "127.0.0.1 localhost\n\n127.0.0.1 keep.example\n"},
      {"letter case", "127.0.0.1 ADS.Example\r\n127.0.0.1 LocalHost\r\n", "127.0.0.1",
       "Ads.EXAMPLE", "127.0.0.1 LocalHost\r\n"},
      {"a name that begins another stays", "127.0.0.1 ads.example.com\n127.0.0.1 ads.example\n",
       "127.0.0.1", "ads.example", "127.0.0.1 ads.example.com\n"},
      {"a fragment covers every name holding it",
       "127.0.0.1 ads.example.com localhost ads.example\n", "127.0.0.1", "$SF$:ads.example",
       "127.0.0.1 localhost\n"},
      {"tabs: the blanks before the name go, the others stay",
       "127.0.0.1\tlocalhost\tads.example\t\r\n", "127.0.0.1", "$SF$:ads.example",
       "127.0.0.1\tlocalhost\t\r\n"},
      {"a comment after the names stays", "127.0.0.1 localhost ads.example # blocked\n",
       "127.0.0.1", "$SF$:ads.example", "127.0.0.1 localhost # blocked\n"},
      {"a fragment found only in the comment takes nothing", "127.0.0.1 localhost # ads.example\n",
       "127.0.0.1", "$SF$:ads.example", "127.0.0.1 localhost # ads.example\n"},
      {"a name with a trailing comment: the line goes",
       "# hosts\r\n0.0.0.0 ads.example # tracker\r\n0.0.0.0 keep.example\r\n", "0.0.0.0",
       "ads.example", "# hosts\r\n0.0.0.0 keep.example\r\n"},
      {"\"#\" glued to the name", "0.0.0.0 ads.example#tracker\n0.0.0.0 keep.example\n", "0.0.0.0",
       "ads.example", "0.0.0.0 keep.example\n"},
      {"tabs before the comment, another name stays",
       "0.0.0.0\tkeep.example\tads.example\t# tracker\r\n", "0.0.0.0", "$SF$:ads.",
       "0.0.0.0\tkeep.example\t# tracker\r\n"},
      {"the comment is not part of an equal text", "0.0.0.0 ads.example #tracker\n", "0.0.0.0",
       "ads.example#tracker", "0.0.0.0 ads.example #tracker\n"},
      {"the same name on two lines", "127.0.0.1 ads.example\n127.0.0.1 localhost ads.example\n",
       "127.0.0.1", "ads.example", "127.0.0.1 localhost\n"},
      {"a line with only the address stays", "127.0.0.1\n127.0.0.1 ads.example\n", "127.0.0.1",
       "ads.example", "127.0.0.1\n"},
      {"an empty host text matches the bare address and takes nothing",
       "127.0.0.1\n127.0.0.1 ads.example\n", "127.0.0.1", "", "127.0.0.1\n127.0.0.1 ads.example\n"},
      {"no final line end", "127.0.0.1 keep.example\n127.0.0.1 localhost ads.example", "127.0.0.1",
       "$SF$:ads.example", "127.0.0.1 keep.example\n127.0.0.1 localhost"},
      {"only the finding's address", "0.0.0.0 ads.example\r\n127.0.0.1 ads.example\r\n",
       "127.0.0.1", "ads.example", "0.0.0.0 ads.example\r\n"},
      {"names run together as the database wrote them: all of that line",
       "1.2.3.4 a.example b.example\n1.2.3.4 a.example c.example\n", "1.2.3.4",
       "a.exampleb.example", "1.2.3.4 c.example\n"},
      {"a fragment across two names covers both", "1.2.3.4 x.com a.example b.example y.com\n",
       "1.2.3.4", "$SF$:exampleb", "1.2.3.4 x.com y.com\n"},
      {"names that run together alike", "1.2.3.4 a b\n1.2.3.4 ab\n1.2.3.4 a\n", "1.2.3.4", "ab",
       ""},
      {"a very long line", LongLine() + "\r\n", "127.0.0.1", "$SF$:ads.",
       LongLineWithout() + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanAndRemove(c.text, c.address, c.pattern), c.expected) << c.what;
  }
}

// The repair by its keys alone, as earlier rewrites and the table hand them.
TEST(HostsTextTest, RemovesOnlyWhatThePairKeysName) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
    std::string expected;
  };
  const Case cases[] = {
      {"comments, blank lines and other lines stay byte for byte",
       "# comment\r\n\r\n127.0.0.1\tlocalhost\r\n127.0.0.9 ads.example\r\n  \r\n# end\r\n",
       {"127.0.0.9\tads.example"},
       "# comment\r\n\r\n127.0.0.1\tlocalhost\r\n  \r\n# end\r\n"},
      {"an address and a name are told apart where they meet",
       "1.2.3.40 a.example\n1.2.3.4 0a.example\n",
       {"1.2.3.4\t0a.example"},
       "1.2.3.40 a.example\n"},
      {"every line with the pair loses it",
       "1.2.3.4 a.example\n5.6.7.8 b.example\n1.2.3.4\ta.example\n",
       {"1.2.3.4\ta.example"},
       "5.6.7.8 b.example\n"},
      {"names run together name no pair",
       "127.0.0.1 localhost\r\n1.2.3.4 a.example b.example\r\n",
       {"1.2.3.4\ta.exampleb.example"},
       "127.0.0.1 localhost\r\n1.2.3.4 a.example b.example\r\n"},
      {"one name of several leaves the others",
       "1.2.3.4 a.example  b.example\tc.example\r\n",
       {"1.2.3.4\tb.example"},
       "1.2.3.4 a.example\tc.example\r\n"},
      {"the first name of several",
       "1.2.3.4\ta.example b.example\r\n",
       {"1.2.3.4\ta.example"},
       "1.2.3.4 b.example\r\n"},
      {"a name goes, the comment after the names stays",
       "1.2.3.4 a.example b.example # mine\r\n",
       {"1.2.3.4\tb.example"},
       "1.2.3.4 a.example # mine\r\n"},
      {"a line left without a name goes",
       "1.2.3.4 a.example a.example#x\r\nkeep\r\n",
       {"1.2.3.4\ta.example"},
       "keep\r\n"},
      {"the file's letter case does not matter",
       "1.2.3.4 Ads.EXAMPLE\r\n",
       {"1.2.3.4\tads.example"},
       ""},
      {"another address with the same name stays",
       "1.2.3.40 a.example\r\n1.2.3.4 a.example.net\r\n",
       {"1.2.3.4\ta.example"},
       "1.2.3.40 a.example\r\n1.2.3.4 a.example.net\r\n"},
      {"an indented line is no entry",
       " 1.2.3.4 a.example\r\n",
       {"1.2.3.4\ta.example"},
       " 1.2.3.4 a.example\r\n"},
      {"a commented-out entry stays",
       "#1.2.3.4 a.example\r\n",
       {"#1.2.3.4a.example", "1.2.3.4\ta.example"},
       "#1.2.3.4 a.example\r\n"},
      {"the bare address names no pair",
       "1.2.3.4\r\n1.2.3.4 a.example\r\n",
       {"1.2.3.4"},
       "1.2.3.4\r\n1.2.3.4 a.example\r\n"},
      {"CR-only lines: only the line with the pair",
       "1.2.3.4 a.example\r1.2.3.4 b.example\r",
       {"1.2.3.4\tb.example"},
       "1.2.3.4 a.example\r"},
      {"mixed line ends, the last line without one",
       "5.6.7.8 b.example\n1.2.3.4 c.example\r\n1.2.3.4 a.example\r1.2.3.4 d.example",
       {"1.2.3.4\ta.example", "1.2.3.4\tc.example", "1.2.3.4\td.example"},
       "5.6.7.8 b.example\n"},
      {"a CR before CR LF is a line of its own",
       "1.2.3.4 a.example\r\r\n5.6.7.8 b.example\r\n",
       {"1.2.3.4\ta.example"},
       "\r\n5.6.7.8 b.example\r\n"},
      {"nothing named: unchanged",
       "# only\r\n1.2.3.4 a.example\r\n",
       {"9.9.9.9\ta.example"},
       "# only\r\n1.2.3.4 a.example\r\n"},
  };
  for (const Case& c : cases) {
    // No pattern or scan is involved here: the keys are used as given, including ones that no line
    // of the text would produce.
    EXPECT_EQ(RemoveEntries(c.text, c.keys), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vyr::hosts
