// Whole pattern scans through the exports, over artifacts planted in the
// prefix: file-system kinds, the callbacks, reports, counters and stops.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <new>
#include <set>

#include "common/text.h"
#include "damaged_databases.h"
#include "engine/db/db_format.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "scan_harness.h"
#include "test_files.h"

namespace vyr {
namespace {

using test::Rec;
using test::Report;
using test::ScanRecorder;

// Each test plants files under a folder of its own, writes a database of records, loads it and
// scans through the VYR_ exports, then compares what the callbacks delivered with the evidence it
// planted. The fixture's Scan method carries this path: write, load, clear the recorder, start,
// wait for the end code, and hand back the reports. The engine and the callback recorder are
// process-wide, so setup and teardown reset them between tests. Within a test their state runs on
// from scan to scan, which several tests use to check counters, indices and stop flags.
const std::string kHostsPath = "C:\\windows\\system32\\drivers\\etc\\hosts";

// CREATE_ALWAYS replaces an existing file. The assertion leaves just this function, so a failed
// open is recorded as a failure while the calling test goes on.
void Write(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_ARCHIVE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

// Binary mode keeps CR LF pairs as they are, so what is read here can be written back byte for
// byte. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PatternScanTest : public ::testing::Test {
 protected:
  // The test's name goes into its folder, its database file and its callback registration, which
  // keeps leftovers of one test away from another. rel_ is the folder as a pattern names it,
  // counted from location 25, and root_ is the same folder as a full path. The database lies
  // beside root_, not in it, so patterns over the planted tree do not meet it.
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    VYR_ProcessLoadDB("", "");
    ScanRecorder::Get().Clear();
    ScanRecorder::Get().onEvent = nullptr;
    // The name registered here comes back in lower case in the path "scan_<name>.tmp" under
    // location 25, which several tests check is gone after a scan.
    SetVYRCallBack(ScanRecorder::Callback, ("scan_" + name_).c_str());
    rel_ = "vyr_scan_" + name_;
    root_ = ResolveLocation(25) + "\\" + rel_;
    CreateDirectoryA(root_.c_str(), nullptr);
    dbPath_ = root_ + ".db";
  }

  // The handler goes first, because it may still hold a test's stop or throw. The hosts file
  // belongs to the whole system and not to root_, so it is written back from the saved copy.
  // Clearing mainDb makes the next test start with no database loaded.
  void TearDown() override {
    ScanRecorder::Get().onEvent = nullptr;
    test::RemoveTree(root_);
    DeleteFileA(dbPath_.c_str());
    if (hostsSaved_) {
      std::ofstream(kHostsPath, std::ios::binary | std::ios::trunc) << hosts_;
    }
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  std::string P(const std::string& relative) const { return root_ + "\\" + relative; }
  // A sub-pattern of a file-system kind at the temporary folder (location 25).
  std::string Sub(char kind, const std::string& option, const std::string& relative) const {
    // Takes the same relative path as P(), so a file written to P("a\\run.exe") is the one that
    // Sub('2', "0", "a\\run.exe") asks for.
    return test::TempSub(kind, option, rel_ + "\\" + relative);
  }

  // Call this at most once in a test: it saves the current file as the one to restore, so a second
  // call would save the first added line too. The leading line break keeps the new entry apart
  // from a last line that has no ending.
  void AppendHostsLine(const std::string& line) {
    hosts_ = ReadAll(kHostsPath);
    hostsSaved_ = true;
    std::ofstream(kHostsPath, std::ios::binary | std::ios::app) << "\r\n" << line << "\r\n";
  }

  // Loads the records as the main database and runs one scan to its end.
  std::vector<Report> Scan(const std::vector<std::string>& records, bool load = true) {
    // With load false the records are ignored and the database already loaded is scanned again.
    // The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
    // that returns a value.
    if (load) {
      EXPECT_TRUE(test::WriteMainDatabase(dbPath_, records));
      EXPECT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
    }
    // Clearing comes before the start, so the codes and reports read afterwards belong to this
    // scan alone. The scan runs on its own thread, hence the wait before the reports are read.
    ScanRecorder::Get().Clear();
    EXPECT_NE(VYR_Scan(), 0);
    EXPECT_TRUE(ScanRecorder::Get().WaitForEnd());
    return ScanRecorder::Get().Reports();
  }

  std::string name_, rel_, root_, dbPath_;
  std::string hosts_;
  // Guards the restore in TearDown: without it, a test that never touched the hosts file would
  // have it overwritten with the empty hosts_.
  bool hostsSaved_ = false;
};

TEST_F(PatternScanTest, EveryFileSystemKindFindsWhatWasPlanted) {
  CreateDirectoryA(P("a").c_str(), nullptr);
  Write(P("a\\lib.dll"), "lib");
  Write(P("a\\run.exe"), "run");
  Write(P("a\\hashme.bin"), "hello");
  CreateDirectoryA(P("tree").c_str(), nullptr);
  CreateDirectoryA(P("tree\\sub").c_str(), nullptr);
  Write(P("tree\\sub\\y.exe"), "y");
  // The host and path are in mixed case while the record below asks in lower case, so the match
  // must ignore case. The evidence then shows the lower-case form.
  Write(P("link.url"), "[InternetShortcut]\r\nURL=http://Vyr.Example/Landing\r\n");
  CreateDirectoryA(P("mask").c_str(), nullptr);
  Write(P("mask\\m1.exe"), "1");
  Write(P("mask\\m2.exe"), "2");
  Write(P("mask\\.dot.exe"), "3");
  Write(P("mask\\skip.txt"), "4");
  AppendHostsLine("127.0.0.9\tads.vyr-test.example");

  // Eight records give six reports. Test.None finds nothing, and Test.Seen asks for a\run.exe,
  // which Test.Path has already reported in this scan. The records stand in the order in which the
  // reports are expected.
  const std::vector<Report> reports = Scan({
      Rec("Test.Path", {Sub('2', "0", "a\\lib.dll"), Sub('2', "0", "a\\run.exe")}),
      Rec("Test.Tree", {Sub('2', "1", "tree")}),
      Rec("Test.Shortcut", {Sub('5', "", "link.url$LK$:http://vyr.example/landing")}),
      Rec("Test.Hash", {Sub('6', "", "a\\hashme.bin$MD5$:5d41402abc4b2a76b9719d911017c592")}),
      Rec("Test.Hosts", {"7000000127.0.0.9$SK$:$SF$:vyr-test"}),
      Rec("Test.Mask", {Sub('9', "00", "mask\\*.exe")}),
      Rec("Test.None", {Sub('2', "0", "nothing\\here.exe"), Sub('5', "", "link.url$LK$:")}),
      Rec("Test.Seen", {Sub('2', "0", "a\\run.exe")}),
  });

  ASSERT_EQ(reports.size(), 6u);
  const std::vector<std::string> names = {"Test.Path", "Test.Tree",  "Test.Shortcut",
                                          "Test.Hash", "Test.Hosts", "Test.Mask"};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].name, names[i]);
    EXPECT_EQ(reports[i].index, static_cast<int32_t>(i));
    EXPECT_EQ(reports[i].reserved, 0);
    EXPECT_TRUE(reports[i].registryNull) << names[i];  // no registry evidence: null, not ""
  }
  // The text follows the order of the sub-patterns, lib.dll before run.exe, while the Finding's
  // item list checked further down has run.exe in front.
  EXPECT_EQ(reports[0].fileEvidence, P("a\\lib.dll") + "\r\n" + P("a\\run.exe") + "\r\n");
  EXPECT_EQ(reports[0].evidenceCount, 2);
  // Option "1" takes the folder with its contents, a parent before what it holds: tree, tree\sub
  // and y.exe make three pieces of evidence. Two of them are folders, which is the folderItems
  // count expected below.
  EXPECT_EQ(reports[1].fileEvidence,
            P("tree") + "\r\n" + P("tree\\sub") + "\r\n" + P("tree\\sub\\y.exe") + "\r\n");
  EXPECT_EQ(reports[1].evidenceCount, 3);
  EXPECT_EQ(reports[2].fileEvidence, P("link.url") + " \"http://vyr.example/landing\"\r\n");
  EXPECT_EQ(reports[3].fileEvidence, P("a\\hashme.bin") + "\r\n");
  // A containment match shows the entry it matched.
  EXPECT_EQ(reports[4].fileEvidence, kHostsPath + " \"127.0.0.9=ads.vyr-test.example\"\r\n");
  // The order in which a folder is listed is not fixed, so both orders of the two files are
  // accepted. Neither text holds .dot.exe, though its name ends in .exe.
  const std::set<std::string> maskLines = {P("mask\\m1.exe") + "\r\n" + P("mask\\m2.exe") + "\r\n",
                                           P("mask\\m2.exe") + "\r\n" + P("mask\\m1.exe") + "\r\n"};
  EXPECT_TRUE(maskLines.count(reports[5].fileEvidence)) << reports[5].fileEvidence;
  EXPECT_EQ(reports[5].evidenceCount, 2);

  // The kept Findings hold the items, executables first.
  auto& findings = Engine().findings;
  ASSERT_EQ(findings.size(), 6u);
  ASSERT_EQ(findings[0]->fileItems.size(), 2u);
  EXPECT_EQ(findings[0]->fileItems.front()->path, P("a\\run.exe"));
  EXPECT_EQ(findings[0]->fileItems.front()->owner, findings[0]->Owner());
  EXPECT_EQ(findings[1]->folderItems.size(), 2u);
  ASSERT_EQ(findings[4]->fileItems.size(), 1u);
  EXPECT_EQ(findings[4]->fileItems.front()->kind, kHostsEntry);
  // The item keeps the line as it stands in the file, with its tab, whereas the evidence text
  // joins address and name with "=".
  EXPECT_EQ(findings[4]->fileItems.front()->entryKey, "127.0.0.9\tads.vyr-test.example");

  // Callbacks: a code 0 per record, a code 3 per kept Finding, then code 1.
  const std::vector<int> codes = ScanRecorder::Get().Codes();
  // Records are announced whether or not they find something, so the count is eight here against
  // six reports.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VYR_CB_RECORD), 8);
  EXPECT_EQ(codes.back(), VYR_CB_SCAN_FINISHED);
  EXPECT_GT(VYR_ScanCount(), 0);

  // The seen sets were emptied at the end: a second scan finds it all again.
  const int before = VYR_ScanCount();
  const std::vector<Report> again = Scan({}, false);
  ASSERT_EQ(again.size(), 6u);
  // Indices run on across scans: the first scan used 0 to 5, so the second begins at 6.
  EXPECT_EQ(again[0].index, 6);
  EXPECT_EQ(again[0].fileEvidence, reports[0].fileEvidence);
  // The counter is not reset by a new scan. If the first scan made n checks, it stands at 2n now,
  // and the difference must be n again.
  EXPECT_EQ(VYR_ScanCount() - before, before);  // the same checks once more
  EXPECT_FALSE(platform::PathExists(ResolveLocation(25) + "\\scan_" + ToLower(name_) + ".tmp"));
}

// The folders of today's Windows by their numbers: a file planted in each is
// found by kind 2 and by kind 9 there; a number whose folder the system lacks
// (Program Files (x86) on 32-bit Windows) finds nothing.
TEST_F(PatternScanTest, TheFoldersOfTodaysWindowsAreFoundByTheirNumbers) {
  // The same location twice: digits as the text that goes into a pattern, number as the value
  // ResolveLocation takes.
  struct Case {
    const char* digits;
    uint32_t number;
  };
  const Case cases[] = {{"30", kLocalAppData},
                        {"31", kProgramData},
                        {"32", kProgramFilesX86},
                        {"33", kPublicProfile}};
  // One file for each kind: a file already reported is not reported again.
  const std::string file = "vyr_scan_" + name_ + ".exe";
  const std::string masked = "vyr_mask_" + name_ + ".exe";
  // These files lie outside root_, so TearDown does not remove them. The destructor deletes them
  // however the test is left.
  struct Planted {
    std::vector<std::string> paths;
    ~Planted() {
      for (const std::string& path : paths) DeleteFileA(path.c_str());
    }
  } planted;
  std::vector<std::string> records;
  std::vector<std::string> expected;  // evidence per record; empty: no report
  for (const Case& c : cases) {
    const std::string folder = ResolveLocation(c.number);
    for (const std::string& name : {file, masked}) {
      // For a folder the system lacks nothing is planted, but its two records are still added with
      // an empty expected text, so the lists stay aligned.
      if (folder.empty()) continue;
      planted.paths.push_back(folder + "\\" + name);
      Write(planted.paths.back(), "x");
    }
    const auto evidence = [&](const std::string& name) {
      return folder.empty() ? std::string() : folder + "\\" + name + "\r\n";
    };
    records.push_back(
        Rec(std::string("Test.Path") + c.digits, {"2" + std::string(c.digits) + "0000" + file}));
    expected.push_back(evidence(file));
    // The "*" stands directly before ".exe" and has to match nothing at all here, as the planted
    // name is "vyr_mask_<name>.exe".
    records.push_back(Rec(std::string("Test.Mask") + c.digits,
                          {"9" + std::string(c.digits) + "0000vyr_mask_" + name_ + "*.exe"}));
    expected.push_back(evidence(masked));
  }
  const bool windows64 = !ResolveLocation(kProgramFilesX86).empty();
  const std::vector<Report> reports = Scan(records);
  std::map<std::string, std::string> found;
  for (const Report& r : reports) found[r.name] = r.fileEvidence;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A record's name ends at its first \x01 byte. Looking up a name without a report creates an
    // empty string in the map, which equals the empty text expected for a missing folder.
    const std::string name = records[i].substr(0, records[i].find('\x01'));
    EXPECT_EQ(found[name], expected[i]) << name;
  }
  // The map would hide a second report under the same name, so the total is checked too: four
  // folders by two kinds give 8, three folders give 6.
  EXPECT_EQ(reports.size(), windows64 ? 8u : 6u);
}

TEST_F(PatternScanTest, MalformedRecordsFindNothingAndTheRestGoesOn) {
  Write(P("x.exe"), "x");
  Write(P("y.dll"), "y");
  Write(P("z.sys"), "z");
  const std::string longPath(300, 'L');
  struct Expect {
    std::string announced;  // empty: no code 0
    bool reported;
  };
  // A record is a name, a count and its sub-patterns, parted by \x01. The literals are split after
  // "\x01" because a hex escape takes in the hex digits that follow: "\x01abc" in one piece would
  // not be the byte 1 and then "abc". Count.Huge is bounded by the sub-patterns present and still
  // finds x.exe. Count.Small stops after its one missing file, so y.dll, which no other case asks
  // for, must stay unreported.
  const std::vector<std::pair<std::string, Expect>> cases = {
      {"NoSeparators", {"", false}},
      {"\x01"
       "1\x01" +
           Sub('2', "0", "x.exe"),
       {"", false}},
      {"Name.NoCount\x01\x01" + Sub('2', "0", "x.exe"), {"", false}},
      {"Count.Zero\x01"
       "0\x01" +
           Sub('2', "0", "x.exe"),
       {"Count.Zero", false}},
      {"Count.Word\x01"
       "abc\x01" +
           Sub('2', "0", "x.exe"),
       {"Count.Word", false}},
      {"Bad.Kinds\x01"
       "4\x01"
       "0250000" +
           rel_ +
           "\\x.exe\x01"
           "a25\x01"
           "225\x01"
           "5250000" +
           rel_ + "\\x.exe",
       {"Bad.Kinds", false}},
      {"Too.Long\x01"
       "1\x01" +
           Sub('2', "0", longPath),
       {"Too.Long", false}},
      {"Cut.Token\x01"
       "1\x01"
       "1200%VYR_DIR%_2",
       {"Cut.Token", false}},
      {"Count.Huge\x01"
       "999999999\x01" +
           Sub('2', "0", "x.exe"),
       {"Count.Huge", true}},
      {"Count.Small\x01"
       "1\x01" +
           Sub('2', "0", "missing") + "\x01" + Sub('2', "0", "y.dll"),
       {"Count.Small", false}},
      {"Trailing.Del\x01"
       "1\x01" +
           Sub('2', "0", "z.sys") + "&DEL&&DEL&",
       {"Trailing.Del", true}},  // the reader removes one marker, the interpreter the other
  };
  std::vector<std::string> records;
  for (const auto& c : cases) records.push_back(c.first);
  const std::vector<Report> reports = Scan(records);

  // Both lists are compared in order, so a record announced twice, skipped or out of place fails
  // the test. The three cases with no usable name or count are not announced at all.
  std::vector<std::string> announced, expectedAnnounced, reported, expectedReported;
  for (const auto& c : cases) {
    if (!c.second.announced.empty()) expectedAnnounced.push_back(c.second.announced);
    if (c.second.reported) expectedReported.push_back(c.second.announced);
  }
  for (const test::Event& e : ScanRecorder::Get().Events()) {
    if (e.code == VYR_CB_RECORD) announced.push_back(e.text);
  }
  for (const Report& r : reports) reported.push_back(r.name);
  EXPECT_EQ(announced, expectedAnnounced);
  EXPECT_EQ(reported, expectedReported);
  EXPECT_EQ(ScanRecorder::Get().Codes().back(), VYR_CB_SCAN_FINISHED);
}

TEST_F(PatternScanTest, AStopEndsTheScanWithoutReportingTheRecordInProgress) {
  Write(P("a.exe"), "a");
  Write(P("b.exe"), "b");
  Write(P("c.exe"), "c");
  // The stop is asked for from inside the callback that announces Test.B, before its sub-pattern
  // is reported. b.exe exists, so its missing report is due to the stop and not to a failed match.
  ScanRecorder::Get().onEvent = [](int code, const char* text) {
    if (code == VYR_CB_RECORD && std::string(text) == "Test.B") VYR_ScanStop();
  };
  const std::vector<Report> reports =
      Scan({Rec("Test.A", {Sub('2', "0", "a.exe")}), Rec("Test.B", {Sub('2', "0", "b.exe")}),
            Rec("Test.C", {Sub('2', "0", "c.exe")})});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "Test.A");
  // Test.A gives its record code, the action code and the finding. Test.B gives just its record
  // code, and Test.C is never announced.
  EXPECT_EQ(ScanRecorder::Get().Codes(),
            (std::vector<int>{VYR_CB_RECORD, VYR_CB_FINDING_ACTION, VYR_CB_FINDING, VYR_CB_RECORD,
                              VYR_CB_SCAN_STOPPED}));
  EXPECT_EQ(ScanRecorder::Get().Events().back().text, "");  // a stop names no cause
  EXPECT_EQ(Engine().findings.size(), 1u);

  // The flags stay set until a reset: the next scan stops at once.
  ScanRecorder::Get().onEvent = nullptr;
  // The handler has been removed, so this stop comes from the flags left by the first one, and it
  // comes before any record is announced.
  Scan({}, false);
  EXPECT_EQ(ScanRecorder::Get().Codes(), std::vector<int>{VYR_CB_SCAN_STOPPED});
}

TEST_F(PatternScanTest, ScanWithoutDatabaseOrWithAVanishedOne) {
  // Without a database the start itself is refused with 0. The export is called directly, because
  // the Scan helper expects a start that succeeds and waits for its end.
  Engine().mainDb = {};
  EXPECT_EQ(VYR_Scan(), 0);

  ASSERT_TRUE(test::WriteMainDatabase(dbPath_, {Rec("T", {Sub('2', "0", "x")})}));
  ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
  // The load has already succeeded, so the missing file is met when the scan opens it again. The
  // delete is asserted because the rest of the test means nothing if the file is still there.
  ASSERT_TRUE(DeleteFileA(dbPath_.c_str()));
  Scan({}, false);  // the thread cannot open the database: it still ends with code 2
  EXPECT_EQ(ScanRecorder::Get().Codes(), std::vector<int>{VYR_CB_SCAN_STOPPED});
  EXPECT_EQ(ScanRecorder::Get().Events().back().text, VYR_SCAN_END_FILE_ERROR);
}

TEST_F(PatternScanTest, ADamagedDatabaseEndsTheScanWithCodeTwoAndItsCause) {
  std::vector<std::string> records;
  // The file asked for does not exist, so the records give no reports, however many of them are
  // read before the damage is met.
  for (int i = 0; i < 300; ++i) {
    records.push_back(Rec("Test.N" + std::to_string(i), {Sub('2', "0", "absent.exe")}));
  }
  ASSERT_TRUE(test::WriteMainDatabase(dbPath_, records));
  // The intact image is read once and the damaged ones are made from it, so damage does not add up
  // from case to case.
  const std::string image = ReadAll(dbPath_);
  const std::vector<test::DamagedDatabase> cases = test::DamagedDatabases(image);
  for (const test::DamagedDatabase& c : cases) {
    std::ofstream(dbPath_, std::ios::binary | std::ios::trunc) << c.image;
    // The load accepts each damaged image, so the damage has to be noticed by the scan.
    ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1) << c.name;
    Scan({}, false);
    const std::vector<test::Event> events = ScanRecorder::Get().Events();
    // Fatal on purpose: back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().code, VYR_CB_SCAN_STOPPED) << c.name;
    EXPECT_EQ(events.back().text, VYR_SCAN_END_DAMAGED) << c.name;
    const std::vector<int> codes = ScanRecorder::Get().Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), VYR_CB_SCAN_FINISHED), 0) << c.name;
    EXPECT_FALSE(platform::PathExists(ResolveLocation(25) + "\\scan_" + ToLower(name_) + ".tmp"))
        << c.name;
  }

  // A stop keeps its meaning: code 2 with the empty text, damaged or not.
  ScanRecorder::Get().onEvent = [](int code, const char*) {
    if (code == VYR_CB_RECORD) VYR_ScanStop();
  };
  // The first case must let at least one record through, since the handler stops at a record code.
  // The stop then wins over the damage, and the end text is empty instead of the damage cause.
  std::ofstream(dbPath_, std::ios::binary | std::ios::trunc) << cases[0].image;
  ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
  Scan({}, false);
  EXPECT_EQ(ScanRecorder::Get().Codes(), (std::vector<int>{VYR_CB_RECORD, VYR_CB_SCAN_STOPPED}));
  EXPECT_EQ(ScanRecorder::Get().Events().back().text, "");
}

TEST_F(PatternScanTest, AnExceptionEndsTheScanCleanly) {
  // An exception from deep inside a record (here thrown by the callback of
  // the second record, as an allocation failure would be) ends the scan with
  // code 2 and "failed", and leaves neither the temporary file nor what the
  // scan saw behind.
  Write(P("a.exe"), "a");
  ScanRecorder::Get().onEvent = [](int code, const char* text) {
    if (code == VYR_CB_RECORD && std::string(text) == "Test.B") throw std::bad_alloc();
  };
  // The second record code is absent from the expected list because the handler threw before the
  // recorder had stored that event. In the stop test above, where the handler returns, the same
  // event is listed.
  Scan({Rec("Test.A", {Sub('2', "0", "a.exe")}), Rec("Test.B", {Sub('2', "0", "a.exe")})});
  EXPECT_EQ(ScanRecorder::Get().Codes(), (std::vector<int>{VYR_CB_RECORD, VYR_CB_FINDING_ACTION,
                                                           VYR_CB_FINDING, VYR_CB_SCAN_STOPPED}));
  EXPECT_EQ(ScanRecorder::Get().Events().back().text, VYR_SCAN_END_FAILED);
  EXPECT_FALSE(platform::PathExists(ResolveLocation(25) + "\\scan_" + ToLower(name_) + ".tmp"));
  // Test.A reported this very file, so it was in the seen set before the exception.
  EXPECT_FALSE(Engine().seen.SeenBefore(kSeenFile, P("a.exe")));  // the sets were emptied
}

TEST_F(PatternScanTest, AHugePatternCountEvaluatesOnlyTheRecordsTheFileHolds) {
  // The database is built by hand so that its header can claim 99,999,999 patterns over two
  // records.
  db::DatabaseContents c;
  c.signature = "VYRTEST";
  c.records = {Rec("Test.One", {Sub('2', "0", "absent.exe")}),
               Rec("Test.Two", {Sub('2', "0", "absent.exe")})};
  c.patternCount = 99'999'999;
  c.recordCount = 2;
  ASSERT_TRUE(db::WriteDatabaseFile(dbPath_, c));
  ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
  EXPECT_EQ(VYR_DBPatternCount(), 99'999'999);  // reported as the header says
  Scan({}, false);
  // Two record codes and a normal finish: the oversized count neither runs the loop past the last
  // record nor counts as damage.
  EXPECT_EQ(ScanRecorder::Get().Codes(),
            (std::vector<int>{VYR_CB_RECORD, VYR_CB_RECORD, VYR_CB_SCAN_FINISHED}));
}

TEST_F(PatternScanTest, ReleaseKeepsTheDatabaseAndIndicesStartAgain) {
  Write(P("r.exe"), "r");
  std::vector<Report> reports = Scan({Rec("Test.R", {Sub('2', "0", "r.exe")})});
  ASSERT_EQ(reports.size(), 1u);
  VYR_Release();
  // Scans without loading again, which works just because the release left the database in place.
  reports = Scan({}, false);
  ASSERT_EQ(reports.size(), 1u);
  // Without the release this report would have index 1, as indices otherwise run on from scan to
  // scan.
  EXPECT_EQ(reports[0].index, 0);
}

}  // namespace
}  // namespace vyr
