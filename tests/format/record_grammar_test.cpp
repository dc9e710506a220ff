// Record and sub-pattern parsing, folder tokens and registry field splits.
#include <gtest/gtest.h>

#include "engine/patterns/record_grammar.h"

namespace vyr::grammar {
namespace {

TEST(RecordGrammarTest, RecordsSplitIntoNameCountAndFields) {
  std::string storage;
  Record r = SplitRecord(
      "Adware.X\x01"
      "2\x01"
      "2260000a.exe\x01"
      "7000000$SK$:b.com&DEL&",
      storage);
  EXPECT_EQ(r.name, "Adware.X");
  EXPECT_EQ(r.countText, "2");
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

TEST(RecordGrammarTest, SubPatternsAreTrimmedAndCarryTheSeparator) {
  EXPECT_EQ(PrepareSubPattern(" \t2260000a.exe\r\n"), "2260000a.exe");
  EXPECT_EQ(PrepareSubPattern("1200a$SK$:v$\x03$x"), "1200a$SK$:v\x01x");
  EXPECT_EQ(PrepareSubPattern("$\x03$$\x03"), "\x01$\x03");
  EXPECT_EQ(PrepareSubPattern(""), "");
}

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
  EXPECT_EQ(HeaderWidth(1), 5u);
  EXPECT_EQ(HeaderWidth(8), 5u);
  EXPECT_EQ(HeaderWidth(2), 7u);
  EXPECT_EQ(HeaderWidth(9), 7u);
  EXPECT_EQ(HeaderWidth(0), 0u);
  EXPECT_EQ(HeaderWidth(-5), 0u);
}

TEST(RecordGrammarTest, FolderTokensExpandLeftToRight) {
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

}  // namespace
}  // namespace vyr::grammar
