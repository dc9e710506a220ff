// Record and sub-pattern parsing, folder tokens and registry field splits.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/patterns/record_grammar.h"

namespace vyr::grammar {
namespace {

// The separator is \x01: the first piece is the name, the second the count, kept as text, and the
// rest are the fields. The closing &DEL& must not show up in the last field.
TEST(RecordGrammarTest, RecordsSplitIntoNameCountAndFields) {
  std::string storage;
  // The literal is broken after each \x01 because a hex escape swallows all hex digits that
  // follow; "\x012" would be one character, not a separator and a "2".
  Record r = SplitRecord(
      "Adware.X\x01"
      "2\x01"
      "2260000a.exe\x01"
      "7000000$SK$:b.com&DEL&",
      storage);
  EXPECT_EQ(r.name, "Adware.X");
  EXPECT_EQ(r.countText, "2");
  // Fatal on purpose, since the next two lines index into the fields.
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0], "2260000a.exe");
  EXPECT_EQ(r.fields[1], "7000000$SK$:b.com");

  r = SplitRecord("NoSeparators", storage);
  EXPECT_EQ(r.name, "NoSeparators");
  EXPECT_EQ(r.countText, "");
  EXPECT_TRUE(r.fields.empty());

  r = SplitRecord("", storage);
  EXPECT_EQ(r.name, "");
  EXPECT_TRUE(r.fields.empty());
}

// Two steps are checked: white space goes from both ends, and each complete $\x03$ turns into
// \x01. In the third line the first three characters form a separator, and the "$\x03" left over
// lacks its closing "$", so it stays as it is.
TEST(RecordGrammarTest, SubPatternsAreTrimmedAndCarryTheSeparator) {
  EXPECT_EQ(PrepareSubPattern(" \t2260000a.exe\r\n"), "2260000a.exe");
  EXPECT_EQ(PrepareSubPattern("1200a$SK$:v$\x03$x"), "1200a$SK$:v\x01x");
  EXPECT_EQ(PrepareSubPattern("$\x03$$\x03"), "\x01$\x03");
  EXPECT_EQ(PrepareSubPattern(""), "");
}

// A header number is cut out by position and length, then read leniently: leading blanks and a
// sign are accepted, text without a number gives 0, a slice running past the end uses what is
// there, and a value too large stops at the int32_t maximum. So "2 50000" at 1 for 2 characters is
// " 5", which reads as 5.
TEST(RecordGrammarTest, NumbersReadLikeTheHeaderFields) {
  struct Case {
    std::string_view text;
    std::size_t pos, len;
    int32_t value;
  };
  const Case cases[] = {
      {"2260000", 0, 1, 2},
      {"2260000", 1, 2, 26},
      {"2 50000", 1, 2, 5},
      {"2 5", 1, 2, 5},
      {"2ab0000", 1, 2, 0},
      {"2-10000", 1, 2, -1},
      {"2", 1, 2, 0},
      {"26", 1, 2, 6},
      {"a260000", 0, 1, 0},
      {"8021", 0, 3, 802},
      {"99999999999", 0, 11, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderField(c.text, c.pos, c.len), c.value) << c.text << " @" << c.pos;
  }
  // The width is the number of characters before the body, so a wrong one shifts every body of
  // that kind. Width 0 means the kind has no header.
  EXPECT_EQ(HeaderWidth(1), 5u);
  EXPECT_EQ(HeaderWidth(8), 5u);
  EXPECT_EQ(HeaderWidth(2), 7u);
  EXPECT_EQ(HeaderWidth(9), 7u);
  EXPECT_EQ(HeaderWidth(0), 0u);
  EXPECT_EQ(HeaderWidth(-5), 0u);
}

// A token is "%VYR_DIR%_", two characters of location and one flag. Flag 1 turns the backslashes
// of the inserted folder into slashes but leaves the text after the token alone, which is why
// "231\x.dll" ends in "system32\x.dll".
TEST(RecordGrammarTest, FolderTokensExpandLeftToRight) {
  // Location 7 starts with a backslash to show that the expansion drops it, and the default stands
  // for an unknown folder, whose token simply vanishes.
  const LocationResolver resolve = [](uint32_t n) -> std::string {
    switch (n) {
      case 23:
        return "C:\\windows\\system32";
      case 26:
        return "C:\\windows";
      case 7:
        return "\\leading";
      default:
        return "";
    }
  };
  struct Case {
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {"%VYR_DIR%_230\\x.dll", "C:\\windows\\system32\\x.dll"},
      {"%VYR_DIR%_231\\x.dll", "C:/windows/system32\\x.dll"},
      {"a=%VYR_DIR%_260;b=%VYR_DIR%_230", "a=C:\\windows;b=C:\\windows\\system32"},
      {"%VYR_DIR%_070x", "leadingx"},
      {"%VYR_DIR%_990rest", "rest"},
      {"%VYR_DIR%_xx0rest", "rest"},  // two non-digits read as location 0
      {"cut %VYR_DIR%_2", "cut "},
      {"cut %VYR_DIR%_", "cut "},
      {"cut %VYR_DIR%_26", "cut C:\\windows"},
      {"no tokens", "no tokens"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandFolderTokens(c.text, resolve), c.expected) << c.text;

  // A folder that itself holds a token is inserted once, not expanded forever.
  const LocationResolver loop = [](uint32_t) { return std::string("%VYR_DIR%_000"); };
  EXPECT_EQ(ExpandFolderTokens("%VYR_DIR%_000!", loop), "%VYR_DIR%_000!");
}

// Mode 0 keeps the whole body as the key path, mode 1 splits at $SK$: alone, and mode 2 also looks
// for $SV$: and $SC$:. Mode 1 without its marker, and an unlisted mode such as 3, leave all four
// fields empty.
TEST(RecordGrammarTest, RegistryFieldsSplitByMode) {
  struct Case {
    std::string_view body;
    int32_t mode;
    RegistryFields expected;
  };
  const Case cases[] = {
      {"Software\\X$SK$:v", 0, {"Software\\X$SK$:v", "", "", ""}},
      {"Software\\X$SK$:Run", 1, {"Software\\X", "Run", "", ""}},
      {"Software\\X", 1, {"", "", "", ""}},
      {"K$SK$:V$SV$:D$SC$:R", 2, {"K", "V", "D", "R"}},
      {"K$SK$:V$SV$:D", 2, {"K", "V", "D", ""}},
      {"K$SK$:V", 2, {"K", "V", "", ""}},
      {"V$SV$:D", 2, {"", "V", "D", ""}},
      {"K$SK$:$SV$:$SC$:", 2, {"K", "", "", ""}},
      {"K$SK$:V$SV$:D$SC$:R$SC$:S", 2, {"K", "V", "D", "R$SC$:S"}},
      {"K$SK$:V", 3, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    const RegistryFields f = SplitRegistryFields(c.body, c.mode);
    EXPECT_EQ(f.keyPath, c.expected.keyPath) << c.body << " mode " << c.mode;
    EXPECT_EQ(f.valueName, c.expected.valueName) << c.body;
    EXPECT_EQ(f.dataPattern, c.expected.dataPattern) << c.body;
    EXPECT_EQ(f.replacement, c.expected.replacement) << c.body;
  }
}

// Field must agree with SplitFields index by index, including the empty fields between, before and
// after separators. Empty text counts as one empty field, not as none.
TEST(RecordGrammarTest, OneFieldIsTakenAsTheSplitTakesIt) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"", {""}},
      {"name", {"name"}},
      {"name\x01\x01"
       "digest",
       {"name", "", "digest"}},
      {"\x01", {"", ""}},
      {"a\x01"
       "b\x01",
       {"a", "b", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitFields(c.text), c.fields) << c.text;
    // The two extra indexes lie past the end, where Field has to return an empty view; by its
    // text, a missing field cannot be told from an empty one.
    for (std::size_t i = 0; i < c.fields.size() + 2; ++i) {
      const std::string_view want = i < c.fields.size() ? c.fields[i] : std::string_view();
      EXPECT_EQ(Field(c.text, i), want) << c.text << " field " << i;
    }
  }
}

// Escaping lets text with separators travel inside one field: SplitRecord sees no \x01 in it, and
// PrepareSubPattern or UnescapeSeparators puts them back.
TEST(RecordGrammarTest, SeparatorsEscapeAndUnescapeLeftToRight) {
  EXPECT_EQ(EscapeSeparators("a\x01"
                             "b\x01"),
            "a$\x03$b$\x03$");
  EXPECT_EQ(UnescapeSeparators("a$\x03$b$\x03$"),
            "a\x01"
            "b\x01");
  // Unlike PrepareSubPattern, white space stays.
  EXPECT_EQ(UnescapeSeparators(" $\x03$ "), " \x01 ");
}

TEST(RecordGrammarTest, KindsWithTheirHeadersAndBodies) {
  struct Case {
    std::string_view sub;
    bool evaluated;
    std::string_view body;
  };
  // The first character picks the header width, and the text must be at least that long: "12000"
  // just fits and has an empty body, "1200" does not. A cut-off header gives an empty body,
  // whereas a kind without a header gives back the whole text.
  const Case cases[] = {
      {"12000Software\\X", true, "Software\\X"},
      {"12000", true, ""},
      {"1200", false, ""},
      {"2260000a.exe", true, "a.exe"},
      {"226000", false, ""},
      {"30000{id}", true, "{id}"},
      {"80100CLSID\\{id}", true, "CLSID\\{id}"},
      {"9140000*.exe", true, "*.exe"},
      {"0260000a.exe", false, "0260000a.exe"},  // a no-op kind has no header
      {"x260000a.exe", false, "x260000a.exe"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsHeader(c.sub), c.evaluated) << c.sub;
    EXPECT_EQ(Body(c.sub), c.body) << c.sub;
  }
}

// HeaderField alone cannot tell a written number from a lenient reading, so HoldsDigits checks
// that every place of the slot is present and a digit. "22" reads as location 2 although its
// second digit is missing, and "80x" reads as 80.
TEST(RecordGrammarTest, HeaderSlotsHoldDigitsOnlyWhenWrittenSo) {
  struct Case {
    std::string_view sub;
    Slot slot;
    bool digits;
    int32_t value;
  };
  const Case cases[] = {
      {"2260000", kLocation, true, 26},
      {"2 60000", kLocation, false, 6},  // reads as 6, but was not written so
      {"2+60000", kLocation, false, 6},
      {"2x60000", kLocation, false, 0},
      {"2", kLocation, false, 0},
      {"22", kLocation, false, 2},
      {"9260100", kFolderOption, true, 1},
      {"8020000", kSubKind, true, 802},
      {"80x0000", kSubKind, false, 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsDigits(c.sub, c.slot), c.digits) << c.sub << " @" << c.slot.pos;
    EXPECT_EQ(HeaderField(c.sub, c.slot), c.value) << c.sub << " @" << c.slot.pos;
  }
}

// markerAt counts from the start of the whole sub-pattern, header included: 7 header characters
// and the 11 of "Links\a.url" put the marker at 18. Later markers stay in the text. A marker
// inside the header, as at 2 in "70$SK$:ads", must give an empty path rather than a negative
// length.
TEST(RecordGrammarTest, MarkedBodiesSplitAtTheFirstMarker) {
  struct Case {
    std::string_view sub;
    std::string_view marker;
    std::size_t markerAt;
    std::string_view path, text;
  };
  constexpr std::size_t kNone = std::string_view::npos;
  const Case cases[] = {
      {"5110000Links\\a.url$LK$:http://x/", kLinkMarker, 18, "Links\\a.url", "http://x/"},
      {"6230000a.dll$MD5$:D41D$MD5$:x", kDigestMarker, 12, "a.dll", "D41D$MD5$:x"},
      {"7000000127.0.0.1$SK$:$SF$:ads", kKeyMarker, 16, "127.0.0.1", "$SF$:ads"},
      {"7000000$SK$:ads", kKeyMarker, 7, "", "ads"},
      {"70$SK$:ads", kKeyMarker, 2, "", "ads"},  // inside the header
      {"5110000Links\\a.url", kLinkMarker, kNone, "", ""},
  };
  for (const Case& c : cases) {
    const MarkedBody b = SplitMarkedBody(c.sub, c.marker);
    EXPECT_EQ(b.markerAt, c.markerAt) << c.sub;
    EXPECT_EQ(b.found(), c.markerAt != kNone) << c.sub;
    EXPECT_EQ(b.path, c.path) << c.sub;
    EXPECT_EQ(b.text, c.text) << c.sub;
  }
}

// Without a backslash the whole body is the name. "Setting" and "\Setting" therefore split alike,
// so the result does not show whether a leading backslash was there.
TEST(RecordGrammarTest, KeyAndNameSplitAtTheLastBackslash) {
  struct Case {
    std::string_view body, path, name;
  };
  const Case cases[] = {
      {"Software\\Vendor\\Setting", "Software\\Vendor", "Setting"},
      {"Setting", "", "Setting"},
      {"\\Setting", "", "Setting"},
      {"Software\\", "Software", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const KeyAndName split = SplitKeyAndName(c.body);
    EXPECT_EQ(split.path, c.path) << c.body;
    EXPECT_EQ(split.name, c.name) << c.body;
  }
}

// The size covers only the characters present: 10 for the prefix, 12 with the location, 13 with
// the flag. A missing flag reads as no slashes, and a missing location as 0.
TEST(RecordGrammarTest, FolderTokensReadAsTheExpansionReadsThem) {
  struct Case {
    std::string_view text;
    std::size_t size;
    int32_t location;
    bool slashes;
  };
  const Case cases[] = {
      {"%VYR_DIR%_231\\x", 13, 23, true}, {"%VYR_DIR%_260", 13, 26, false},
      {"%VYR_DIR%_26", 12, 26, false},    {"%VYR_DIR%_", 10, 0, false},
      {"%VYR_DIR%_ 51", 13, 5, true},
  };
  for (const Case& c : cases) {
    const FolderToken t = ReadFolderToken(c.text, 0);
    EXPECT_EQ(t.size, c.size) << c.text;
    EXPECT_EQ(t.location, c.location) << c.text;
    EXPECT_EQ(t.slashes, c.slashes) << c.text;
  }
  // Slot positions refer to the whole text, not to the token: starting at 2, the location lies at
  // 2 + 10 = 12 and the flag at 14.
  const FolderToken later = ReadFolderToken("ab%VYR_DIR%_070", 2);
  EXPECT_EQ(later.LocationSlot().pos, 12u);
  EXPECT_EQ(later.FlagSlot().pos, 14u);
}

// The flags tell an absent marker from one followed by nothing, which the split fields alone
// cannot, as both leave an empty string.
TEST(RecordGrammarTest, RegistrySplitTellsWhichMarkersItTookOut) {
  struct Case {
    std::string_view body;
    int32_t mode;
    bool key, value, replacement;
  };
  // Only markers the mode really used count, so mode 1 reports the key alone even when $SV$: is
  // present. In mode 2 $SC$: counts only after $SV$:, hence no replacement for "K$SK$:V$SC$:R".
  const Case cases[] = {
      {"K$SK$:V$SV$:D$SC$:R", 0, false, false, false},
      {"K$SK$:V$SV$:D", 1, true, false, false},
      {"K", 1, false, false, false},
      {"K$SK$:V$SV$:D$SC$:R", 2, true, true, true},
      {"K$SK$:V$SC$:R", 2, true, false, false},
      {"V$SV$:D", 2, false, true, false},
      {"K$SK$:V$SV$:D$SC$:R", 3, false, false, false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that no flag carries over from the row before.
    RegistryMarkers found;
    (void)SplitRegistryFields(c.body, c.mode, &found);
    EXPECT_EQ(found.key, c.key) << c.body << " mode " << c.mode;
    EXPECT_EQ(found.value, c.value) << c.body << " mode " << c.mode;
    EXPECT_EQ(found.replacement, c.replacement) << c.body << " mode " << c.mode;
  }
}

}  // namespace
}  // namespace vyr::grammar
