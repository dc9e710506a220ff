// The database compiler's source format: exact record texts, the checker's
// errors with their lines, escapes, build -> dump -> build round trips, and
// databases read back through the loaders' reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/db_preamble.h"
#include "common/text.h"
#include "engine/db/db_file.h"
#include "engine/db/db_format.h"
#include "engine/db/db_reader.h"
#include "engine/db/db_writer.h"
#include "engine/patterns/record_grammar.h"
#include "tools/vyrdb/decompiler.h"
#include "tools/vyrdb/escapes.h"
#include "tools/vyrdb/source_compiler.h"
#include "tools/vyrdb/subpattern_check.h"

namespace vyr::tools {
namespace {

// Checks that threat signature source text becomes the right database records, is refused with the
// right message and line, and survives being dumped and built again. Most tests pass a source
// string through Compile and look at the records, header fields or preamble it returns, or at the
// SourceErrors it throws. Recompile adds the way back, turning compiled contents into source and
// compiling that. The vyrdbReadBack fixture goes one step further: it writes a real database file
// and reads header, index and record stream in that order, because each step needs the result of
// the one before.
const std::string kMd5a = "d41d8cd98f00b204e9800998ecf8427e";
// Mixed upper and lower case on purpose: the compiled record is expected to hold the digest
// exactly as written, so a build that changed its case would fail.
const std::string kMd5b = "0123456789ABCDEF0123456789abcdef";

// Every kind and sub-kind, a separator inside a sub-pattern, a folder token.
const char kMainSource[] = R"(# sample signatures
kind main
signature VYR SIG 2026

threat Adware.Example
  12000Software\Example Toolbar
  12200Software\Microsoft\Windows\CurrentVersion\Run$SK$:ExampleTB$SV$:$SF$:example.exe$SC$:$VYR_NULL$
  12100$SID$:Software\Example$SK$:Installed
  2261000Example\toolbar dir
  30000{11111111-2222-3333-4444-555555555555}
  40000Example.Toolbar
  5110000Links\Example.url$LK$:http://www.example.com/
  6230000ex.dll$MD5$:D41D8CD98F00B204E9800998ECF8427E
  7000000127.0.0.1$SK$:$SF$:example.com
  80000Software\Example\Setting
  80100CLSID\{11111111-2222-3333-4444-555555555555}
  80220Typelib\a\<SEP>b$SK$:value
  80300Software\Example
  9140000*.exe

  12000%VYR_DIR%_231\drivers\example.sys
end

threat Adware.Second
  count 1
  22600Example.exe
end
)";

// Two spaces follow the first digest, yet the expected name starts at "Trojan", while the single
// space inside "Empty File" is kept. The raw line fills the middle field with "note", the field
// that a digest line leaves empty.
const char kProcessSource[] = R"(kind process
signature PROC
d41d8cd98f00b204e9800998ecf8427e  Trojan.Empty File
0123456789ABCDEF0123456789abcdef  Spyware.Upper
raw Keeps.Field1\<SEP>note\<SEP>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
)";

// The source name is fixed to "test.src" because the error tests compare it as the start of each
// formatted message.
db::DatabaseContents Compile(std::string_view text, const CompileOptions& options = {}) {
  return CompileSource(text, "test.src", options);
}

// Compiles the decompiled form of `contents` again.
db::DatabaseContents Recompile(const db::DatabaseContents& contents, DatabaseKind kind) {
  // The kind comes from the caller and no version is handed over, so the second build picks its
  // own version. That does no harm here, since ExpectSameDatabase leaves the preamble out.
  DecompileInput input;
  input.kind = kind;
  input.signature = contents.signature;
  input.patternCount = contents.patternCount;
  input.recordCount = contents.recordCount;
  input.records = contents.records;
  const std::string source = DecompileRecords(input);
  try {
    return Compile(source);
  } catch (const SourceErrors& e) {
    // ADD_FAILURE records the failure and carries on. The fatal ASSERT macros cannot stand here,
    // because they return without a value and this function has to return contents.
    ADD_FAILURE() << e.what() << "\nin:\n" << source;
    return {};
  }
}

// Compares everything but the preamble, which carries the build time and so may differ between two
// builds of the same records.
void ExpectSameDatabase(const db::DatabaseContents& a, const db::DatabaseContents& b) {
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.patternCount, b.patternCount);
  EXPECT_EQ(a.recordCount, b.recordCount);
}

TEST(vyrdbSource, BlocksCompileToTheRecordTextTheInterpreterSplits) {
  const auto c = Compile(kMainSource);
  ASSERT_EQ(c.records.size(), 2u);
  const auto fields = db::SplitFields(c.records[0]);
  // Two leading fields, the name and the count, then the 15 sub-patterns of the block. The blank
  // line inside the block adds none. Adding a sub-pattern to kMainSource changes this sum, the
  // "15" below and perhaps the indexes.
  ASSERT_EQ(fields.size(), 2u + 15u);
  EXPECT_EQ(fields[0], "Adware.Example");
  EXPECT_EQ(fields[1], "15");  // the interpreter reads fields 2 .. count+1
  EXPECT_EQ(fields[2], "12000Software\\Example Toolbar");
  // Field 13 is the twelfth sub-pattern, as the first one stands at index 2. A bare 0x01 would
  // split the record here, so the separator is stored as "$", 0x03, "$" and the sub-pattern stays
  // one field.
  EXPECT_EQ(fields[13], "80220Typelib\\a$\x03$b$SK$:value");  // the separator, escaped
  EXPECT_EQ(fields[16], "12000%VYR_DIR%_231\\drivers\\example.sys");
  // The literal is cut after each \x01 because a hex escape in C++ takes every hex digit that
  // follows: "\x01" joined to "1" would be read as the single escape \x011.
  EXPECT_EQ(c.records[1],
            "Adware.Second\x01"
            "1\x01"
            "22600Example.exe");
  EXPECT_EQ(c.signature, "VYR SIG 2026");
  // The pattern count is the index of the last record, not the number of records, so two records
  // give 1 here and 2 in recordCount.
  EXPECT_EQ(c.patternCount, 1);  // records 0..1
  EXPECT_EQ(c.recordCount, 2);
  const auto preamble = ParsePreamble(c.preamble);
  ASSERT_TRUE(preamble);
  EXPECT_EQ(preamble->kind, DatabaseKind::kMain);
}

// The checker and the interpreter share one grammar: every sub-pattern the
// checker let through is one the interpreter evaluates, read back exactly as
// it was written.
TEST(vyrdbSource, CheckedSubPatternsAreReadByTheInterpreterAsWritten) {
  const auto c = Compile(kMainSource);
  for (const std::string& text : c.records) {
    // The record's fields are string_views that own no bytes, so storage is declared first and
    // outlives the loop that reads them.
    std::string storage;
    const grammar::Record record = grammar::SplitRecord(text, storage);
    EXPECT_EQ(ParseLeadingDecimal(record.countText), static_cast<int32_t>(record.fields.size()));
    for (const std::string_view field : record.fields) {
      const std::string sub = grammar::PrepareSubPattern(field);
      // Two independent decoders have to agree on each stored field: the engine's
      // PrepareSubPattern and the tool's DecodeSubPattern. If only one of them changed, the
      // checker would be judging a different text from the one the interpreter runs.
      EXPECT_EQ(sub, DecodeSubPattern(field));
      EXPECT_TRUE(grammar::HoldsHeader(sub)) << sub;
      // CheckSubPattern gives back something that tests true when it has a complaint, so false
      // means the sub-pattern was accepted.
      EXPECT_FALSE(CheckSubPattern(sub)) << sub;
    }
  }
}

TEST(vyrdbSource, DigestLinesCompileToThreeFieldRecords) {
  const auto c = Compile(kProcessSource);
  ASSERT_EQ(c.records.size(), 3u);
  // The two adjacent separators enclose an empty middle field, which gives the three fields name,
  // empty, digest.
  EXPECT_EQ(c.records[0], "Trojan.Empty File\x01\x01" + kMd5a);
  EXPECT_EQ(c.records[1], "Spyware.Upper\x01\x01" + kMd5b);
  EXPECT_EQ(c.records[2], "Keeps.Field1\x01note\x01" + std::string(32, 'a'));
  EXPECT_EQ(ParsePreamble(c.preamble)->kind, DatabaseKind::kProcess);
  // GuessKind is given the records alone, without the preamble, so it has to tell the kinds apart
  // by the form of the records.
  EXPECT_EQ(GuessKind(c.records), DatabaseKind::kProcess);
  EXPECT_EQ(GuessKind(Compile(kMainSource).records), DatabaseKind::kMain);
}

TEST(vyrdbSource, BuildDumpBuildGivesTheSameRecords) {
  struct Case {
    const char* name;
    std::string source;
    DatabaseKind kind;
  };
  // The six raw lines of "odd main" would give default counts of 5 and 6, but the source sets 7
  // and -2, so the round trip holds only if the dump writes both count lines. In its last record
  // \<BS> followed by "<" stands for a plain backslash before "<", which would otherwise open an
  // escape.
  const Case cases[] = {
      {"main", kMainSource, DatabaseKind::kMain},
      {"process", kProcessSource, DatabaseKind::kProcess},
      // Records the checker refuses, written raw for tests of the engine's
      // tolerance, and header counts that disagree with the records.
      {"odd main",
       "pattern-count 7\nrecord-count -2\n"
       "raw Count.Too.High\\<SEP>3\\<SEP>12000A\\<SEP>12000B\n"
       "raw No.Op\\<SEP>1\\<SEP>0abc\n"
       "raw\n"
       "raw " +
           std::string(300, 'N') +
           "\\<SEP>1\\<SEP>12000A\n"
           "raw Leading.Zero\\<SEP>01\\<SEP>12000A\n"
           "raw Tab\\<TAB>Name\\<SEP>1\\<SEP>12000Soft\\<BS><ware\\<E9>\n",
       DatabaseKind::kMain},
      {"odd process",
       "kind process\n"
       "raw Dup\\<SEP>\\<SEP>" +
           kMd5a +
           "\n"
           "raw Dup.Again\\<SEP>\\<SEP>" +
           std::string("D41D8CD98F00B204E9800998ECF8427E") +
           "\n"
           "raw Short\\<SEP>\\<SEP>abc\n",
       DatabaseKind::kProcess},
      {"empty", "", DatabaseKind::kMain},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The first build starts from handwritten text, the second from the dump of the first.
    // Comparing these two shows that dumping loses nothing.
    const auto first = Compile(k.source);
    const auto second = Recompile(first, k.kind);
    ExpectSameDatabase(first, second);
    const auto third = Recompile(second, k.kind);  // the dump itself is stable
    ExpectSameDatabase(second, third);
  }
}

TEST(vyrdbSource, DumpWritesCheckedRecordsAsBlocksAndOthersRaw) {
  DecompileInput input;
  // One record passes the checker and two do not. Bad.Count claims 2 sub-patterns but holds one,
  // and Bad.Kind starts its only sub-pattern with the unknown kind digit 0.
  input.records = {
      "Good\x01"
      "1\x01"
      "12000Software\\Good",
      "Bad.Count\x01"
      "2\x01"
      "12000X",
      "Bad.Kind\x01"
      "1\x01"
      "0abc"};
  // These are the defaults for three records, last index 2 and count 3, which is why the dump is
  // expected to leave the count lines out.
  input.patternCount = 2;
  input.recordCount = 3;
  const std::string source = DecompileRecords(input);
  // The block has no count line: its count of 1 follows from the single sub-pattern and is worked
  // out again on the next build.
  EXPECT_NE(source.find("threat Good\n  12000Software\\Good\nend\n"), std::string::npos) << source;
  EXPECT_NE(source.find("raw Bad.Count\\<SEP>2\\<SEP>12000X\n"), std::string::npos) << source;
  EXPECT_NE(source.find("raw Bad.Kind\\<SEP>1\\<SEP>0abc\n"), std::string::npos) << source;
  EXPECT_EQ(source.find("pattern-count"), std::string::npos) << "default counts are not written";
}

TEST(vyrdbSource, HeaderCountsDefaultToTheRecordsAndCanBeOverridden) {
  const std::string two = "threat A\n 12000A\nend\nthreat B\n 12000B\nend\n";
  struct Case {
    const char* name;
    std::string source;
    CompileOptions options;
    int32_t patternCount, recordCount;
  };
  CompileOptions overrides;
  overrides.patternCount = 9;
  // Zero must count as a given value. If it were taken for "not set", the last case would report
  // 2, the number of its records.
  overrides.recordCount = 0;
  const Case cases[] = {
      {"two records", two, {}, 1, 2},
      {"no records", "", {}, 0, 0},
      {"lines", "pattern-count -1\nrecord-count 5\n" + two, {}, -1, 5},
      {"options win over lines", "pattern-count 3\n" + two, overrides, 9, 0},
  };
  for (const Case& k : cases) {
    const auto c = Compile(k.source, k.options);
    EXPECT_EQ(c.patternCount, k.patternCount) << k.name;
    EXPECT_EQ(c.recordCount, k.recordCount) << k.name;
  }
}

TEST(vyrdbSource, CommandLineSignatureAndKindApply) {
  CompileOptions options;
  options.signature = "OTHER";
  // The source has no kind line, and a digest line is refused in a main database, so this compiles
  // only if the option's kind is in force before the line is read.
  options.kind = DatabaseKind::kProcess;
  const auto c = Compile("signature FILE\n" + kMd5a + " T\n", options);
  EXPECT_EQ(c.signature, "OTHER");
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(c.records[0], "T\x01\x01" + kMd5a);
}

TEST(vyrdbSource, PreambleNamesMagicFormatKindTimeAndVersion) {
  // The time is one day (86400) plus 3661 seconds, which is 1 hour, 1 minute and 1 second:
  // 1970-01-02T01:01:01Z.
  const std::string preamble = MakePreamble(DatabaseKind::kProcess, 86400 + 3661, 42);
  EXPECT_EQ(preamble, "VYRDB 2 process 1970-01-02T01:01:01Z 42");
  // The longest one still fits before the header.
  EXPECT_LE(MakePreamble(DatabaseKind::kProcess, 253402300799, kMaxDatabaseVersion).size(),
            db::kSignatureOffset);
  // The preamble sits in a fixed space before the signature, so the parser has to stop at trailing
  // NUL bytes and not take them as part of the version.
  const auto info = ParsePreamble(preamble + std::string(10, '\0'));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->format, 2);
  EXPECT_EQ(info->kind, DatabaseKind::kProcess);
  EXPECT_EQ(info->builtAt, "1970-01-02T01:01:01Z");
  EXPECT_EQ(info->version, 42u);
  // Databases of older compilers read, unversioned.
  const auto older = ParsePreamble("VYRDB 1 main 2026-12-01T10:00:00Z");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->format, 1);
  EXPECT_FALSE(older->version);
  // Format and version go together: format 1 must have no version, format 2 must have a decimal
  // one, and format 3 is unknown. The 19-digit version is one digit longer than the largest
  // allowed.
  for (const char* bytes :
       {"", "VYRDB 1 other 1970-01-01T00:00:00Z", "VYRDB 2 main 1970-01-01T00:00:00Z",
        "VYRDB 1 main 1970-01-01T00:00:00Z 7", "VYRDB 2 main 1970-01-01T00:00:00Z x",
        "VYRDB 2 main 1970-01-01T00:00:00Z 1234567890123456789",
        "VYRDB 3 main 1970-01-01T00:00:00Z 7", "VYRDX 2 main 1970-01-01T00:00:00Z 7"}) {
    EXPECT_FALSE(ParsePreamble(bytes)) << bytes;
  }
  EXPECT_FALSE(ParsePreamble(std::string(60, '\0')));
  // The default version is the build time written as digits, year to second: 1970-01-02 01:01:01
  // becomes 19700102010101. A later build therefore gets a higher number by default.
  EXPECT_EQ(DefaultDatabaseVersion(86400 + 3661), 19700102010101u);
}

TEST(vyrdbSource, TheVersionComesFromTheSourceTheOptionOrTheBuildTime) {
  struct Case {
    const char* versionLine;
    std::optional<uint64_t> option;
    uint64_t expected;
  };
  // The option beats the version line and the line beats the build time: with "version 7" and
  // option 9 the result is 9, with the line alone it is 7.
  const Case cases[] = {
      {"", std::nullopt, 19700102010101u},
      {"version 7\n", std::nullopt, 7},
      {"version 7\n", 9, 9},
      {"version 999999999999999999\n", std::nullopt, kMaxDatabaseVersion},
  };
  for (const Case& c : cases) {
    CompileOptions options;
    options.buildTime = 86400 + 3661;
    options.version = c.option;
    const auto contents = CompileSource(
        std::string("signature S\n") + c.versionLine + "threat T.One\n  2250000a.exe\nend\n",
        "v.src", options);
    const auto info = ParsePreamble(contents.preamble);
    ASSERT_TRUE(info) << c.versionLine;
    EXPECT_EQ(info->version, c.expected) << c.versionLine;
    // dump writes it back, so that a rebuild keeps it.
    DecompileInput input;
    input.version = info->version;
    // The line breaks on both sides of the searched text make it match a whole line, so 7 is not
    // found inside a longer number.
    EXPECT_NE(DecompileRecords(input).find("\nversion " + std::to_string(c.expected) + "\n"),
              std::string::npos);
  }
  for (const char* line : {"version\n", "version x\n", "version -1\n",
                           "version 1234567890123456789\n", "version 1\nversion 2\n"}) {
    // The block after the version line is valid by itself, so an exception here can only come from
    // the version line.
    EXPECT_THROW(CompileSource(std::string(line) + "threat T.One\n  2250000a.exe\nend\n", "v.src"),
                 SourceErrors)
        << line;
  }
}

TEST(vyrdbErrors, EachProblemIsReportedAtItsLine) {
  struct Case {
    std::string source;
    int line;
    const char* message;  // part of the message
  };
  // Sub-patterns go into a block of their own, on line 2.
  const auto sp = [](std::string pattern) { return "threat T\n  " + pattern + "\nend\n"; };
  const Case cases[] = {
      {sp("02600x"), 2, "unknown kind digit '0'"},
      {sp("Software\\Example"), 2, "unknown kind digit 'S'"},
      {sp("1200"), 2, "5-character header"},
      {sp("226000"), 2, "7-character header"},
      {sp("15000Software"), 2, "root digit '5'"},
      {sp("12300Software"), 2, "field mode '3'"},
      {sp("120x0Software"), 2, "sweep flag"},
      {sp("12100Software\\Example"), 2, "field mode 1 needs \"$SK$:\""},
      {sp("12200Software\\Example"), 2, "field mode 2 needs \"$SK$:\""},
      {sp("12000Software$SK$:Value"), 2, "field mode 0"},
      {sp("12100Software$SK$:Value$SV$:data"), 2, "need field mode 2"},
      {sp("12200Software$SK$:Value$SC$:new"), 2, "needs \"$SV$:\" before it"},
      {sp("12200$SK$:Value"), 2, "empty key path"},
      {sp("12200Software$SK$:V$SV$:$SF$:"), 2, "nothing follows \"$SF$:\""},
      {sp("12000$SID$:"), 2, "nothing follows \"$SID$:\""},
      {sp("80220$SK$:V"), 2, "empty key path"},
      {sp("80220$SID$:Software$SK$:V"), 2, "$SID$:"},
      {sp("2340000Example"), 2, "location 34 is above 33"},
      {sp("2x10000Example"), 2, "not two digits"},
      {sp("12000%VYR_DIR%_340\\x"), 2, "location 34 is above 33"},
      {sp("12000Software\\%VYR_DIR%_2"), 2, "needs two location digits"},
      {sp("12000%VYR_DIR%_232\\x"), 2, "flag"},
      {sp("2260000%VYR_DIR%_230\\x"), 2, "expanded only in kind 1 and 802"},
      {sp("2260000"), 2, "empty path"},
      {sp("30000"), 2, "empty identifier"},
      {sp("11000Software\\Microsoft\\Windows\\CurrentVersion\\Run\\"), 2, "ends in a backslash"},
      {sp("11100Software\\Example\\$SK$:Value"), 2, "ends in a backslash"},
      {sp("5260000Links\\a.url"), 2, "needs \"$LK$:\""},
      {sp("5260000Links\\a.url$LK$:"), 2, "empty URL"},
      {sp("6260000a.dll"), 2, "needs \"$MD5$:\""},
      {sp("6260000a.dll$MD5$:0123"), 2, "malformed MD5"},
      {sp("7000000127.0.0.1"), 2, "needs \"$SK$:\""},
      {sp("7000000127.0.0.1$SK$:"), 2, "empty host name"},
      {sp("7000000$SK$:example.com"), 2, "empty address"},
      {sp("80400Software\\X"), 2, "804"},
      {sp("81000Software\\X"), 2, "810"},
      {sp("80000Example"), 2, "separated by a backslash"},
      {sp("80100CLSID\\"), 2, "empty name"},
      {sp("80300"), 2, "empty key path"},
      {sp("9260100*.exe"), 2, "option \"01\""},
      {sp("9260000Folder\\"), 2, "empty file mask"},
      {sp("12000Software\\<SP>"), 2, "white space"},
      {sp("12000a$\\<03>$b"), 2, "separator 0x01"},
      {sp("12000Software&DEL&"), 2, "&DEL&"},
      {sp("12000A\\<ZZ>"), 2, "unknown escape"},
      {sp("12000A\\<SEP"), 2, "unterminated escape"},
      {sp("12000A\\<00>"), 2, "NUL"},
      {"threat\n  12000A\nend\n", 1, "empty threat name"},
      {"threat " + std::string(256, 'n') + "\n  12000A\nend\n", 1, "shorter than 256 bytes"},
      {"threat A\\<SEP>B\n  12000A\nend\n", 1, "separator"},
      {"threat \\<SP>A\n  12000A\nend\n", 1, "begins with white space"},
      {"threat T\n  count 2\n  12000A\nend\n", 2, "count 2 disagrees with the 1 sub-pattern"},
      {"threat T\n  count x\n  12000A\nend\n", 2, "not a decimal number"},
      {"\nthreat T\nend\n", 2, "no sub-patterns"},
      {"threat T\n  12000A\n", 1, "no \"end\""},
      {"threat T\n  12000A\nthreat U\n  12000B\nend\n", 1, "no \"end\""},
      {"end\n", 1, "outside a threat block"},
      {"12000Software\n", 1, "sub-pattern outside a threat block"},
      {"colour blue\n", 1, "unknown keyword \"colour\""},
      {kMd5a + " T\n", 1, "belong in process databases"},
      {"kind other\n", 1, "neither main nor process"},
      {"threat T\n 12000A\nend\nkind main\n", 4, "before the first record"},
      {"signature A\nsignature B\n", 2, "already given at line 1"},
      {"signature " + std::string(27, 'S') + "\n", 1, "26-byte header field"},
      {"pattern-count 123456789\n", 1, "8-byte header field"},
      {"record-count 1e3\n", 1, "not a decimal number"},
      {"kind process\nthreat T\n  12000A\nend\n", 2, "belong in main databases"},
      {"kind process\nnot-a-digest Trojan\n", 2, "malformed MD5"},
      {"kind process\n" + kMd5a.substr(1) + " Trojan\n", 2, "malformed MD5"},
      {"kind process\n" + kMd5a + "\n", 2, "empty threat name"},
      {"kind process\n" + kMd5a + " " + std::string(300, 'n') + "\n", 2, "shorter than 256"},
      {"kind process\n" + kMd5a + " A\n\n" + kMd5a.substr(0, 31) + "E B\n", 4,
       "already listed at line 2"},
      {"kind process\nraw \\<SP>x\\<SEP>\\<SEP>" + kMd5a + "\n", 2, "begins with white space"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.source);
    try {
      Compile(k.source);
      ADD_FAILURE() << "accepted";
    } catch (const SourceErrors& e) {
      // Fatal, because front() on an empty list would be undefined. Only the first error is
      // compared, so a case may produce further ones.
      ASSERT_FALSE(e.errors().empty());
      const SourceError& first = e.errors().front();
      EXPECT_EQ(first.line, k.line) << first.ToString();
      EXPECT_NE(first.message.find(k.message), std::string::npos) << first.ToString();
      // rfind with start position 0 can match only at the beginning, which makes this a test for
      // the prefix "test.src:LINE: ".
      EXPECT_EQ(first.ToString().rfind("test.src:" + std::to_string(k.line) + ": ", 0), 0u);
    }
  }
}

TEST(vyrdbWarnings, SubPatternsThatTouchProtectedObjectsAreBuiltWithAWarning) {
  struct Case {
    std::string subPattern;
    const char* warning;  // part of the message; null: none
  };
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Many cases come in pairs that differ in one detail. "11000" with the Run key itself warns,
  // while the same key with "\Evil" added does not. In "12010" the fourth character is the sweep
  // flag, so that message speaks of the tree. rundll32.exe warns directly in location 23, but not
  // in a subfolder of it or in location 16.
  const Case cases[] = {
      {"11000" + run, "standard key HKCU\\Software"},
      {"12010" + run, "nor sweeps its tree"},
      {"12110" + run + "$SK$:Evil", "sweeps the tree of the standard key"},
      {"10000CLSID", "standard key HKCR\\CLSID"},
      {"13000$SID$:Software\\Classes", "standard key HKCU\\Software\\Classes"},
      {"80000Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "(in HKCU, HKLM and HKU)"},
      {"80100Software\\Microsoft", "(in the class views)"},
      {"80220CLSID$SK$:", "(in the class views)"},
      {"80300Software\\Microsoft\\Windows\\CurrentVersion", "every direct subkey"},
      {"30000CLSID", "the sweep names standard keys"},
      {"40000Microsoft", "the sweep names standard keys"},
      {"2230000rundll32.exe", "own file rundll32.exe"},
      {"2260000System32\\Explorer.exe", "own file Explorer.exe"},
      {"2230000drivers\\etc\\hosts", "own file hosts"},
      {"6230000kernel32.dll$MD5$:D41D8CD98F00B204E9800998ECF8427E", "own file kernel32.dll"},
      {"2261000system32", "walks a well-known folder"},
      {"2251000.", "walks a well-known folder"},
      {"2161000..\\..", "walks a well-known folder"},
      {"9230000*.dll", "matches the system's own programs"},
      {"9260000system32\\k*.dll", "matches the system's own programs"},
      // The threat's own objects: no warning.
      {"11000" + run + "\\Evil", nullptr},
      {"11100" + run + "$SK$:Evil", nullptr},
      {"12010Software\\Evil Toolbar", nullptr},
      {"10000CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr},
      {"80000" + run + "\\Evil", nullptr},
      {"80300Software\\Evil Toolbar", nullptr},
      {"30000{11111111-2222-3333-4444-555555555555}", nullptr},
      {"2230000evil.dll", nullptr},
      {"2230000sub\\rundll32.exe", nullptr},
      {"2161000Evil Toolbar", nullptr},
      {"2160000rundll32.exe", nullptr},  // not a system folder
      {"9230000extb*.ocx", nullptr},
      {"9140000*.exe", nullptr},
      {"7000000127.0.0.1$SK$:$SF$:example.com", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subPattern);
    std::vector<SourceError> warnings;
    // Passing a vector collects the warnings. They do not stop the build, so the record must be
    // there even for a sub-pattern that was warned about.
    const db::DatabaseContents contents =
        CompileSource("threat T\n  " + c.subPattern + "\nend\n", "test.src", {}, &warnings);
    EXPECT_EQ(contents.records.size(), 1u);
    if (!c.warning) {
      // The streamed text is evaluated only when the expectation fails, and then the vector has a
      // first element to print.
      EXPECT_TRUE(warnings.empty()) << warnings.front().ToString();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].line, 2);
    EXPECT_NE(warnings[0].message.find(c.warning), std::string::npos) << warnings[0].ToString();
  }
}

// Local AppData, ProgramData, Program Files (x86) and the Public profile, in
// every place a location is written.
TEST(vyrdbErrors, TheLocationsAfter29AreAccepted) {
  for (const std::string number : {"30", "31", "32", "33"}) {
    SCOPED_TRACE(number);
    // For "30" this gives 2301000Example, 5300000a.url, 6300000a.dll and 9300000Example\*.exe, and
    // the token %VYR_DIR%_300, where the last 0 is the flag after the location. So one block
    // covers the four kinds that carry a location in their header as well as a location inside
    // value data.
    const std::string source = "threat T\n  2" + number + "1000Example\n  5" + number +
                               "0000a.url$LK$:http://x.example/\n  6" + number +
                               "0000a.dll$MD5$:" + kMd5a + "\n  9" + number +
                               "0000Example\\*.exe\n  12200Software\\X$SK$:P$SV$:%VYR_DIR%_" +
                               number + "0\\x.exe\nend\n";
    EXPECT_NO_THROW(Compile(source));
  }
}

TEST(vyrdbErrors, NamesJustUnderTheLimitAndRawRecordsPass) {
  // 255 bytes is the longest name a block accepts; the error table above shows 256 being refused.
  EXPECT_NO_THROW(Compile("threat " + std::string(255, 'n') + "\n  12000A\nend\n"));
  // A raw line skips the name limit, so that records the checker would refuse can still be
  // written.
  EXPECT_NO_THROW(Compile("raw " + std::string(300, 'n') + "\\<SEP>0\n"));
  // White space is refused only at the start of a name. At the end it passes when written as
  // \<SP>, since plain spaces there would be trimmed with the line.
  EXPECT_NO_THROW(Compile("threat Trailing\\<SP>\n  12000A\nend\n"));
}

TEST(vyrdbErrors, EveryProblemIsListedInLineOrder) {
  const char source[] =
      "threat A\n"
      "  count 3\n"
      "  12000Good\n"
      "  0bad\n"
      "end\n"
      "threat B\n"
      "  12000Good\n"
      "end\n"
      "bogus\n"
      "threat\n"
      "  29900x\n"
      "end\n";
  try {
    Compile(source);
    FAIL() << "accepted";
  } catch (const SourceErrors& e) {
    std::vector<int> lines;
    for (const SourceError& error : e.errors()) lines.push_back(error.line);
    // A block with a bad sub-pattern is not judged on its count as well.
    EXPECT_EQ(lines, (std::vector<int>{4, 9, 10, 11}));
  }
}

TEST(vyrdbErrors, CommandLineSettingsAreCheckedToo) {
  CompileOptions kind;
  kind.kind = DatabaseKind::kMain;
  CompileOptions signature;
  signature.signature = std::string(30, 'S');
  CompileOptions count;
  // Eight digits plus the minus sign make nine characters, one more than the 8-byte header field
  // holds.
  count.recordCount = -12345678;
  struct Case {
    const char* name;
    std::string source;
    CompileOptions options;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"kind", "kind process\n", kind, 1, "command line asks for kind main"},
      {"signature", "", signature, 0, "26-byte"},
      {"count", "", count, 0, "8-byte"},
  };
  for (const Case& k : cases) {
    try {
      Compile(k.source, k.options);
      ADD_FAILURE() << k.name << " accepted";
    } catch (const SourceErrors& e) {
      EXPECT_EQ(e.errors().front().line, k.line) << k.name;
      EXPECT_NE(e.errors().front().message.find(k.message), std::string::npos) << k.name;
      if (k.line == 0) EXPECT_EQ(e.errors().front().ToString().rfind("test.src: ", 0), 0u);
    }
  }
}

TEST(vyrdbEscapes, SourceTextsDecodeToTheStoredBytes) {
  struct Case {
    std::string written;  // a sub-pattern as the source writes it
    std::string stored;   // as it stands in the record
  };
  // \<SEP> in either case and \<01> all become the stored form "$", 0x03, "$", while \<03> stays a
  // single byte. The last case leaves out the closing "$"; with it the text would spell a stored
  // separator, which the error table shows being refused. Sequences such as \x41 are plain text
  // here, as only \< opens an escape.
  const Case cases[] = {
      {"12000a\\<SEP>b", "12000a$\x03$b"},
      {"12000a\\<01>b", "12000a$\x03$b"},
      {"12000a\\<sep>b", "12000a$\x03$b"},
      {"12000a\\<03>b",
       "12000a\x03"
       "b"},
      {"12000C:\\dir\\x41\\new", "12000C:\\dir\\x41\\new"},  // plain backslashes
      {"12000a\\<BS><b", "12000a\\<b"},
      {"12000a\\<5c>b", "12000a\\b"},
      {"12000a\\<TAB>b", "12000a\tb"},
      {"12000a\\<SP>\\<SP>b", "12000a  b"},
      {"12000\\<E9>t\\<e9>", "12000\xE9t\xE9"},
      {"12000raw\xE9", "12000raw\xE9"},  // code-page bytes pass as they are
      {"12000a$\\<03>b",
       "12000a$\x03"
       "b"},
  };
  for (const Case& k : cases) {
    const auto c = Compile("threat T\n  " + k.written + "\nend\n");
    ASSERT_EQ(c.records.size(), 1u);
    // Index 2 is the first sub-pattern, after name and count. at() throws if the record has too
    // few fields, where [] would read past the end.
    EXPECT_EQ(db::SplitFields(c.records[0]).at(2), k.stored) << k.written;
  }
}

TEST(vyrdbEscapes, EscapeTextInvertsDecodingForEveryByte) {
  // Starts at 1 because a NUL byte cannot be written in a source; \<00> is an error.
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // The byte is tried alone, so that it is both first and last, then between letters, doubled
    // before "<", and after a backslash. The last two catch backslashes that would join with what
    // follows and form an escape by accident.
    for (const std::string& text : {std::string(1, c), "a" + std::string(1, c) + "b",
                                    std::string(2, c) + "<", "\\" + std::string(1, c)}) {
      const std::string escaped = EscapeText(text);
      for (const char e : escaped) {
        // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers,
        // so the range is tested on the unsigned value.
        const auto u = static_cast<unsigned char>(e);
        ASSERT_TRUE(u >= 0x20 && u < 0x7F) << "byte " << b << " left unescaped";
      }
      std::string error;
      const auto decoded = DecodeEscapes(escaped, error);
      ASSERT_TRUE(decoded) << error;
      // What a source line keeps after its ends are trimmed.
      EXPECT_EQ(*decoded, text) << "byte " << b;
      // A plain space at either end would be lost when the source line is trimmed, so EscapeText
      // has to write it as an escape there.
      EXPECT_FALSE(escaped.front() == ' ' || escaped.back() == ' ') << "byte " << b;
    }
  }
  // Only the backslash directly before "<" needs escaping; the one in front of it stays as it is.
  EXPECT_EQ(EscapeText("\\\\<x"), "\\\\<BS><x");
}

TEST(vyrdbEscapes, SeparatorEscapeIsReplacedLeftToRightLikeTheEngine) {
  EXPECT_EQ(DecodeSubPattern("a$\x03$b"),
            "a\x01"
            "b");
  // The first three bytes become 0x01 and the scan goes on after them. What is left, 0x03 and "$",
  // has no "$" before it and stays unchanged.
  EXPECT_EQ(DecodeSubPattern("$\x03$\x03$"), "\x01\x03$");
  // The first "$" is not followed by 0x03, so it is kept and the match starts at the second one.
  EXPECT_EQ(DecodeSubPattern("$$\x03$"), "$\x01");
  EXPECT_EQ(EncodeSubPattern("\x01\x03$"), "$\x03$\x03$");
  // "$", 0x03 before a separator cannot be carried: it would read back differently.
  EXPECT_NE(DecodeSubPattern(EncodeSubPattern("$\x03\x01")), "$\x03\x01");
}

// Writes compiled contents to a database file and reads them back with the engine's own reader.
// Each test has its own pair of paths, and both files are removed afterwards.
class vyrdbReadBack : public ::testing::Test {
 protected:
  // The results of remove are ignored, since either file may not exist when a test stops early.
  void TearDown() override {
    std::remove(dbPath_.c_str());
    std::remove(tempPath_.c_str());
  }

  struct Read {
    db::Header header;
    std::vector<std::string> records;
  };

  // Reads the file the way the loaders do, with the header's pattern count as
  // the record limit.
  Read ReadBack(const db::DatabaseContents& contents) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading. With a named stream the reader could find a file that is not
    // fully written.
    std::ofstream(dbPath_, std::ios::binary) << db::BuildDatabase(contents);
    Read r;
    db::File f = db::OpenDatabase(dbPath_);
    EXPECT_TRUE(f);
    // EXPECT does not leave the function, so each step returns by hand what has been read so far
    // instead of using a missing result.
    if (!f) return r;
    const auto header = db::ReadHeader(f.get());
    EXPECT_TRUE(header);
    if (!header) return r;
    r.header = *header;
    const auto index = db::ReadIndex(f.get(), header->indexLength);
    EXPECT_TRUE(index);
    if (!index) return r;
    // The request below keeps only a pointer to this index, so it has to live until
    // ReadRecordStream returns.
    const db::RecordIndex entries(*index);
    db::StreamRequest request;
    // The record stream starts right after the fixed-size header and the index, whose length the
    // header gives.
    request.streamOffset = static_cast<uint32_t>(db::kHeaderSize + header->indexLength);
    request.index = &entries;
    // The limit is an index that is itself included: a limit of 799 lets all 800 records through.
    request.recordLimit = header->patternCount;
    request.tempPath = tempPath_;
    EXPECT_EQ(db::ReadRecordStream(f.get(), request,
                                   [&](const std::string& record) { r.records.push_back(record); }),
              db::StreamOutcome::kComplete);
    return r;
  }

  static std::string TestName() {
    // current_test_info is null outside a running test. The paths below are initialised when the
    // fixture is constructed, which gtest does for each test while that test is current, so the
    // name is available.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string dbPath_ = ::testing::TempDir() + "vyrdb_" + TestName() + ".db";
  std::string tempPath_ = ::testing::TempDir() + "vyrdb_" + TestName() + ".tmp";
};

TEST_F(vyrdbReadBack, MainRecordsComeBackExactlyOnceAcrossDeflateBlocks) {
  std::string source = "signature VYR SIG\n";
  for (int i = 0; i < 800; ++i) {
    source += "threat Adware.N" + std::to_string(i) + "\n  12000Software\\Vendor" +
              std::to_string(i) + "\\<SEP>x\n  2260000Vendor" + std::to_string(i) + ".exe\nend\n";
  }
  CompileOptions options;
  options.blockBytes = 4000;  // many blocks, many 4096-byte input pieces
  const auto contents = Compile(source, options);
  const Read r = ReadBack(contents);
  // The source says "VYR SIG", but the reader returns it without the space, so loaders have to
  // compare against the closed-up form.
  EXPECT_EQ(r.header.signature, "VYRSIG");
  EXPECT_TRUE(db::SignatureMatches(r.header.signature, "VYRSIG"));
  EXPECT_EQ(r.header.patternCount, 799);
  EXPECT_EQ(r.header.recordCount, 800);
  EXPECT_EQ(r.records, contents.records);  // no empty record after the last one
  ASSERT_EQ(r.records.size(), 800u);
  EXPECT_EQ(r.records[5],
            "Adware.N5\x01"
            "2\x01"
            "12000Software\\Vendor5$\x03$x\x01"
            "2260000Vendor5.exe");
}

TEST_F(vyrdbReadBack, ProcessRecordsGiveNameAndDigestFields) {
  const auto contents = Compile(kProcessSource);
  const Read r = ReadBack(contents);
  ASSERT_EQ(r.records.size(), 3u);
  // Record 1 splits into the name, an empty field at index 1 and the digest at index 2, with the
  // mixed case of kMd5b unchanged.
  const auto fields = db::SplitFields(r.records[1]);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "Spyware.Upper");
  EXPECT_EQ(fields[2], kMd5b);
  EXPECT_EQ(r.header.signature, "PROC");
}

TEST_F(vyrdbReadBack, AnOverriddenPatternCountReadsNoFurtherThanTheIndex) {
  CompileOptions options;
  // A limit of 3 would allow the indexes 0 to 3, but the file holds one record. Reading has to end
  // with the index and still report kComplete, which ReadBack checks.
  options.patternCount = 3;
  const auto contents = Compile("threat A\n 12000A\nend\n", options);
  EXPECT_EQ(ReadBack(contents).records, (std::vector<std::string>{contents.records[0]}));
}

}  // namespace
}  // namespace vyr::tools
