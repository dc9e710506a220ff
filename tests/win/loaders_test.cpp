// The loading exports under Wine: VYR_LoadDB, VYR_ProcessLoadDB, VYR_GetSKipData.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "common/scramble.h"
#include "common/text.h"
#include "engine/db/db_format.h"
#include "engine/db/db_writer.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "vyr/engine.h"

#include "committed_memory.h"
#include "damaged_databases.h"

namespace vyr {
namespace {

// Writes small databases to the temporary folder, loads them through the exported functions and
// compares the result codes with the engine's shared state: counts, index text, digest map and
// process records. That state outlives a single test, so the fixture runs a process load with
// empty arguments before and after each one. The order of loads inside a test matters: a main load
// adds to the counts when its first argument is 0 and starts them afresh when it is 1, while a
// process load resets the reported counts but keeps adding to its own pattern count.
std::vector<int> g_codes;
void VYR_CALL Record(int code, const char*) {
  g_codes.push_back(code);
}

class LoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process load names its temporary file after this second argument in lower case, as in
    // "loaders_" plus the test name plus ".tmp2". The tests that look for that file or block it
    // build the same name.
    SetVYRCallBack(Record, ("loaders_" + name_).c_str());
    VYR_ProcessLoadDB("", "");
    // Cleared last, so that a code reported during the set-up is not taken for one from the test.
    g_codes.clear();
  }
  void TearDown() override {
    // Deleting a path that was never created just fails, so tests can also register names that are
    // meant to be missing.
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  // Only reserves a name and notes it for deletion; no file is made here. The test name in it
  // keeps the files of different tests apart.
  std::string Path(const std::string& suffix) {
    std::string p = platform::TempDirectory() + "vyr_" + name_ + suffix;
    files_.push_back(p);
    return p;
  }

  // The counts go into the header as given, and as many records are written as the record count
  // says. The pattern count is independent of them.
  std::string MainDb(const std::string& suffix, int32_t patterns, int32_t records,
                     const std::string& signature = "VYRTEST") {
    db::DatabaseContents c;
    c.signature = signature;
    c.patternCount = patterns;
    c.recordCount = records;
    // Record 3 is "T3", the separator byte 1 and "0". The literal is split because a hex escape
    // takes in all hex digits that follow: "\x010" would be one character.
    for (int i = 0; i < records; ++i)
      c.records.push_back("T" + std::to_string(i) +
                          "\x01"
                          "0");
    const std::string p = Path(suffix);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(db::WriteDatabaseFile(p, c));
    return p;
  }

  std::string ProcessDb(const std::string& suffix, std::vector<std::string> records,
                        int32_t patterns = -1, const std::string& signature = "VYRPROC") {
    db::DatabaseContents c;
    c.signature = signature;
    // By default the pattern count is one less than the number of records, so six records give 5.
    // The size is taken here and on the next line, before the records are moved away.
    c.patternCount = patterns >= 0 ? patterns : static_cast<int32_t>(records.size()) - 1;
    c.recordCount = static_cast<int32_t>(records.size());
    c.records = std::move(records);
    const std::string p = Path(suffix);
    EXPECT_TRUE(db::WriteDatabaseFile(p, c));
    return p;
  }

  std::string name_;
  std::vector<std::string> files_;
};

TEST_F(LoadersTest, MainDatabaseResultCodes) {
  const std::string good = MainDb(".db", 4, 5);
  std::string truncated = Path("_cut.db");
  {
    // The inner scope closes both streams before the loader opens the files.
    std::ifstream in(good, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncated, std::ios::binary) << image.substr(0, 115);
  }
  struct Case {
    std::string path;
    const char* signature;
    int result;
    int loaded;
    int patterns;
  };
  // The signature is compared as a case-sensitive prefix: "VYR" matches a "VYRTEST" file, while
  // the longer "VYRTESTX" and the lower-case form give 6. An empty one matches too. A missing
  // file, an empty path and a cut file all give 2.
  const Case cases[] = {
      {good, "VYRTEST", 1, 1, 4}, {good, "", 1, 1, 4},
      {good, "VYR", 1, 1, 4},     {good, "VYRTESTX", 6, 0, 0},
      {good, "vyrtest", 6, 0, 0}, {Path("_none.db"), "", 2, 0, 0},
      {"", "", 2, 0, 0},          {truncated, "VYRTEST", 2, 0, 0},
  };
  for (const Case& c : cases) {
    // The first argument 1 restarts the counts, so the good cases report 4 each time and not 4, 8,
    // 12, and the failed ones report 0.
    EXPECT_EQ(VYR_LoadDB(1, c.path.c_str(), "", c.signature), c.result)
        << c.path << " " << c.signature;
    EXPECT_EQ(Engine().mainDb.loaded, c.loaded) << c.path;
    EXPECT_EQ(VYR_DBPatternCount(), c.patterns) << c.path;
    // The path is stored even when the load fails.
    EXPECT_EQ(Engine().mainDb.path, c.path);
  }
}

TEST_F(LoadersTest, TwoLoadsWithoutResetAddCountsAndKeepTheSecondStream) {
  const std::string first = MainDb("_1.db", 3, 4);
  const std::string second = MainDb("_2.db", 10, 11);
  ASSERT_EQ(VYR_LoadDB(1, first.c_str(), "", "VYRTEST"), 1);
  // Copied now, because the next load overwrites it.
  const uint32_t firstOffset = Engine().mainDb.streamOffset;
  ASSERT_EQ(VYR_LoadDB(0, second.c_str(), "", "VYRTEST"), 1);
  // The counts add up over both files, 3 + 10 patterns and 4 + 11 records, while path, offset and
  // index text are those of the second alone.
  EXPECT_EQ(VYR_DBPatternCount(), 13);
  EXPECT_EQ(VYR_DBRecodCount(), 15);
  EXPECT_EQ(Engine().mainDb.path, second);
  EXPECT_NE(Engine().mainDb.streamOffset, firstOffset);
  // The index text starts with the length of the first record: "T0", the separator and "0" are 4
  // characters, so it starts with "4".
  EXPECT_TRUE(Engine().mainDb.indexText.starts_with(std::to_string(std::string("T0\x01"
                                                                               "0")
                                                                       .size())));

  // A mode text reads nothing and keeps the earlier index in force.
  const std::string index = Engine().mainDb.indexText;
  EXPECT_EQ(VYR_LoadDB(0, "C:\\no\\such.db", "fast", "ANY"), 1);
  EXPECT_EQ(Engine().mainDb.loaded, 1);
  EXPECT_EQ(Engine().mainDb.indexText, index);
  EXPECT_EQ(VYR_DBPatternCount(), 13);

  // With 1 as the first argument the totals of 13 and 15 are dropped, and the first file's 3 and 4
  // stand alone.
  ASSERT_EQ(VYR_LoadDB(1, first.c_str(), "", "VYRTEST"), 1);
  EXPECT_EQ(VYR_DBPatternCount(), 3);
  EXPECT_EQ(VYR_DBRecodCount(), 4);
}

TEST_F(LoadersTest, ProcessDatabaseFillsTheDigestMap) {
  // Six records leave two map entries. The digest is the key, in lower case, so the "f" and "F"
  // digests of Two and Three are the same key and Three overwrites Two. A record with an empty
  // name, an empty digest or too few fields adds nothing.
  const std::string p = ProcessDb(".db", {
                                             "Adware.One\x01x\x01"
                                             "0123456789ABCDEF0123456789ABCDEF",
                                             "Adware.Two\x01x\x01"
                                             "ffffffffffffffffffffffffffffffff",
                                             "\x01x\x01"
                                             "11111111111111111111111111111111",
                                             "NoDigest\x01x\x01",
                                             "TooFewFields",
                                             "Adware.Three\x01x\x01"
                                             "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                         });
  // Planted so that a load that did not reset the count would show it in the comparison below.
  Engine().mainPatternCount = 99;
  ASSERT_EQ(VYR_ProcessLoadDB(p.c_str(), "VYRPROC"), 1);
  // The load reset the state first; then the sweep counted each recorded
  // process and module.
  int32_t swept = 0;
  // A process with three modules adds 4: one for itself and one for each module. The explorer
  // record is held apart from the list and is counted the same way.
  for (const ProcessRecord& r : Engine().processRecords)
    swept += 1 + static_cast<int32_t>(r.modules.size());
  if (Engine().explorerRecord)
    swept += 1 + static_cast<int32_t>(Engine().explorerRecord->modules.size());
  // Without this, a sweep that found nothing would pass the next check as 0 equal to 0.
  EXPECT_GT(swept, 0);
  EXPECT_EQ(VYR_DBPatternCount(), swept);
  EXPECT_EQ(VYR_DBRecodCount(), 6);
  // The file's own pattern count, six records less one, goes to this separate counter and is not
  // part of the reported one.
  EXPECT_EQ(Engine().processPatternCount, 5);
  const std::unordered_map<std::string, std::string> expected = {
      {"0123456789abcdef0123456789abcdef", "Adware.One"},
      {"ffffffffffffffffffffffffffffffff", "Adware.Three"},  // the later name wins
  };
  EXPECT_EQ(Engine().digestMap, expected);
  EXPECT_EQ(Engine().ntFamily, 1);
  EXPECT_FALSE(
      platform::PathExists(platform::TempDirectory() + "loaders_" + vyr::ToLower(name_) + ".tmp2"));
  EXPECT_TRUE(g_codes.empty());

  const std::string main = MainDb("_main.db", 7, 8);
  // The first argument 0 keeps what the process load counted: 7 patterns on top of the sweep, and
  // 6 + 8 = 14 records.
  ASSERT_EQ(VYR_LoadDB(0, main.c_str(), "", "VYRTEST"), 1);
  EXPECT_EQ(VYR_DBPatternCount(), 7 + swept);
  EXPECT_EQ(VYR_DBRecodCount(), 14);
  EXPECT_EQ(Engine().digestMap.size(), 2u);  // the main load leaves the map alone
}

TEST_F(LoadersTest, ProcessDatabaseFailuresLeaveTheMapEmpty) {
  const std::string p = ProcessDb(".db", {"A\x01x\x01"
                                          "0123456789abcdef0123456789abcdef"});
  // A leftover entry shows that the map is emptied even when the signature is refused.
  Engine().digestMap["x"] = "stale";
  EXPECT_EQ(VYR_ProcessLoadDB(p.c_str(), "OTHER"), 6);
  EXPECT_TRUE(Engine().digestMap.empty());
  EXPECT_EQ(VYR_ProcessLoadDB(Path("_none.db").c_str(), ""), 2);
  EXPECT_TRUE(Engine().digestMap.empty());
  // Null arguments count as a load with nothing to do, which succeeds.
  EXPECT_EQ(VYR_ProcessLoadDB(nullptr, nullptr), 1);

  // A folder where the temporary file should go: it cannot be created.
  const std::string blocker =
      platform::TempDirectory() + "loaders_" + vyr::ToLower(name_) + ".tmp2";
  ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), nullptr));
  EXPECT_EQ(VYR_ProcessLoadDB(p.c_str(), ""), 2);
  EXPECT_TRUE(Engine().digestMap.empty());
  EXPECT_EQ(VYR_DBRecodCount(), 1);  // counts were added before the stream
  // TearDown only deletes files, so the folder has to be removed here.
  RemoveDirectoryA(blocker.c_str());
}

TEST_F(LoadersTest, ASecondProcessLoadStreamsWithTheSumOfPatternCounts) {
  const std::string a = ProcessDb("_a.db",
                                  {"A\x01x\x01"
                                   "0123456789abcdef0123456789abcdef"},
                                  2);
  const std::string b = ProcessDb("_b.db",
                                  {"B\x01x\x01"
                                   "fedcba9876543210fedcba9876543210"},
                                  3);
  // This counter carries over from earlier loads, so the test measures the growth, 2 + 3 = 5, and
  // not the value itself.
  const int32_t before = Engine().processPatternCount;
  ASSERT_EQ(VYR_ProcessLoadDB(a.c_str(), ""), 1);
  ASSERT_EQ(VYR_ProcessLoadDB(b.c_str(), ""), 1);
  EXPECT_EQ(Engine().processPatternCount, before + 5);
  // The second load goes by the summed count, although its file holds a single record. The map was
  // emptied before it, so "A" is gone as well.
  ASSERT_EQ(Engine().digestMap.size(), 1u);  // the empty records past the index change nothing
  EXPECT_EQ(Engine().digestMap.begin()->second, "B");
}

TEST_F(LoadersTest, HeaderCountsCostNothingTheFileDoesNotHold) {
  // One real digest record behind counts that claim a hundred million.
  const std::string hostile = Path("_hostile.db");
  {
    db::DatabaseContents c;
    c.records = {
        "Adware.One\x01x\x01"
        "0123456789abcdef0123456789abcdef"};
    c.patternCount = 99'999'999;
    c.recordCount = 99'999'999;
    ASSERT_TRUE(db::WriteDatabaseFile(hostile, c));
  }
  // A margin far above what the sweep and the map need, far below what a
  // table sized from the counts takes (400 MB).
  constexpr uint64_t kMargin = 32u << 20;
  const uint64_t baseline = test::CommittedPrivateBytes();
  ASSERT_EQ(VYR_ProcessLoadDB(hostile.c_str(), ""), 1);
  const uint64_t loaded = test::CommittedPrivateBytes();
  EXPECT_EQ(Engine().digestMap.size(), 1u);
  EXPECT_EQ(VYR_DBRecodCount(), 99'999'999);  // the counts are reported as they stand
  VYR_Release();
  const uint64_t released = test::CommittedPrivateBytes();
  // The sum is compared and not the difference: the values are unsigned, and memory that fell
  // below the baseline would wrap the difference to a huge number.
  EXPECT_LT(loaded, baseline + kMargin) << "after the load: " << (loaded - baseline) << " bytes";
  EXPECT_LT(released, baseline + kMargin)
      << "after the release: " << (released - baseline) << " bytes";
}

TEST_F(LoadersTest, CountsSaturateInsteadOfWrapping) {
  // One record each, behind the largest and a very negative count.
  const auto withCounts = [&](const std::string& suffix, int32_t count) {
    db::DatabaseContents c;
    c.records = {
        "T\x01"
        "0"};
    c.patternCount = count;
    c.recordCount = count;
    const std::string p = Path(suffix);
    EXPECT_TRUE(db::WriteDatabaseFile(p, c));
    return p;
  };
  const std::string high = withCounts("_high.db", 99'999'999);
  const std::string low = withCounts("_low.db", -9'999'999);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    std::string path;
    int32_t start;
    int32_t expected;
  };
  // From kMax - 5, adding 99,999,999 would pass the largest value, so the count stops at kMax;
  // from 100 it reaches 100,000,099 exactly. Downwards, kMin + 5 less 9,999,999 stops at kMin, and
  // 0 gives -9,999,999.
  const Case cases[] = {
      {high, kMax - 5, kMax}, {high, kMax, kMax},   {high, 100, 100'000'099},
      {low, kMin + 5, kMin},  {low, 0, -9'999'999},
  };
  for (const Case& c : cases) {
    Engine().mainPatternCount = c.start;
    Engine().recordCount = c.start;
    // The first argument must be 0 here, or the load would throw away the start values just
    // planted.
    ASSERT_EQ(VYR_LoadDB(0, c.path.c_str(), "", ""), 1);
    EXPECT_EQ(VYR_DBPatternCount(), c.expected) << c.start;
    EXPECT_EQ(VYR_DBRecodCount(), c.expected) << c.start;
  }
  // The process pattern count is never reset: repeated loads add up.
  const std::string process = ProcessDb("_proc.db",
                                        {"A\x01x\x01"
                                         "0123456789abcdef0123456789abcdef"},
                                        99'999'999);
  Engine().processPatternCount = kMax - 1;
  ASSERT_EQ(VYR_ProcessLoadDB(process.c_str(), ""), 1);
  EXPECT_EQ(Engine().processPatternCount, kMax);
  // The capped count does not stop the one real record from being read.
  EXPECT_EQ(Engine().digestMap.size(), 1u);
}

TEST_F(LoadersTest, ADamagedProcessDatabaseFailsTheLoad) {
  std::vector<std::string> records;
  for (int i = 0; i < 200; ++i) {
    char digest[33];
    // Zero-padded to 32 hex digits plus the ending zero: 31 becomes thirty zeros and "1f". The 200
    // digests are all different, so each record gets its own map entry.
    std::snprintf(digest, sizeof digest, "%032x", i);
    records.push_back("Adware.N" + std::to_string(i) + "\x01x\x01" + digest);
  }
  const std::string good = ProcessDb(".db", records);
  std::string image;
  {
    std::ifstream in(good, std::ios::binary);  // closed again: the loader denies readers
    image.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string damaged = Path("_damaged.db");
  const std::string temp = platform::TempDirectory() + "loaders_" + vyr::ToLower(name_) + ".tmp2";
  for (const test::DamagedDatabase& c : test::DamagedDatabases(image)) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.image;
    // The signature is empty, so a failure comes from the contents; a refused signature would give
    // 6.
    EXPECT_EQ(VYR_ProcessLoadDB(damaged.c_str(), ""), 2) << c.name;
    // Nothing of it stays: no map to miss threats with, no sweep.
    EXPECT_TRUE(Engine().digestMap.empty()) << c.name;
    EXPECT_TRUE(Engine().processRecords.empty()) << c.name;
    EXPECT_EQ(VYR_DBRecodCount(), 200) << c.name;  // counts were added before the stream
    EXPECT_FALSE(platform::PathExists(temp)) << c.name;
  }
  EXPECT_TRUE(g_codes.empty());
  // The intact file still loads after all the failures, so none of them left something behind that
  // blocks a later load.
  EXPECT_EQ(VYR_ProcessLoadDB(good.c_str(), ""), 1);
  EXPECT_EQ(Engine().digestMap.size(), 200u);
}

TEST_F(LoadersTest, SkipDataIsUnscrambledIntoTheEnginesBuffer) {
  const std::string p = Path(".skip");
  std::ofstream(p, std::ios::binary) << ScrambleText("skip this\r\nand that", PadMode::kDel);
  const std::string empty = Path("_empty.skip");
  std::ofstream(empty, std::ios::binary) << "";
  const std::string big = Path("_big.skip");
  const std::string long_text(10000, 'q');
  // The trailing "&DEL&" goes into the scrambled text but is not in the expected one: the call has
  // to take it off.
  std::ofstream(big, std::ios::binary) << ScrambleText(long_text + "&DEL&", PadMode::kSpace);

  struct Case {
    std::string path;
    std::string text;
  };
  // An empty and a missing file both give an empty string, not null. The 10,000-character text
  // checks that a long one comes back whole.
  const Case cases[] = {
      {p, "skip this\r\nand that"}, {empty, ""}, {Path("_none"), ""}, {big, long_text}};
  for (const Case& c : cases) {
    const char* text = VYR_GetSKipData(c.path.c_str());
    ASSERT_NE(text, nullptr);
    // Copied and compared before the next call, since the text lies in a buffer of the engine.
    EXPECT_EQ(std::string(text), c.text) << c.path;
  }
}

}  // namespace
}  // namespace vyr
