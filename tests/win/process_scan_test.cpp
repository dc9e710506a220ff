// The process side through the exports: the sweep of VYR_ProcessLoadDB, the
// process scan thread, and VYR_FileScan, against real processes of ours.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/file.h"
#include "common/text.h"
#include "common/win/view_access.h"
#include "engine/db/db_writer.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/process_identity.h"
#include "engine/probes/file_md5.h"
#include "engine/system/split_places.h"
#include "process_bitness.h"
#include "scan_harness.h"
#include "sleeper_process.h"

namespace vyr {
namespace {

using test::Event;
using test::Report;
using test::ScanRecorder;
using test::Sleeper;

class ProcessScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ScanRecorder::Get().Clear();
    // The host name is this program's own name, so the sweep leaves it out.
    SetVYRCallBack(ScanRecorder::Callback, "process_scan_tests");
    VYR_ProcessLoadDB("", "");
    const std::string temp = ResolveLocation(25);
    processDb_ = temp + "\\vyr_proc_" + name_ + ".db";
    mainDb_ = temp + "\\vyr_procmain_" + name_ + ".db";
    copy_ = temp + "\\vyr_proc_" + name_ + "_copy.dll";
  }
  void TearDown() override {
    ScanRecorder::Get().onEvent = nullptr;
    Engine().digestCacheEnabled = true;
    first_.Stop();
    second_.Stop();
    DeleteFileA(processDb_.c_str());
    DeleteFileA(mainDb_.c_str());
    DeleteFileA(copy_.c_str());
    DeleteFileA((copy_ + ".new").c_str());
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  // Process database of the sleeper and the test module (and of the files
  // of `more`: threat name and path), an empty main one.
  void Load(const std::vector<std::pair<std::string, std::string>>& more = {}) {
    db::DatabaseContents c;
    c.signature = "VYRPROC";
    c.records = {"Test.Sleeper\x01\x01" + FileMd5Hex(test::SleeperPath()),
                 "Test.Module\x01\x01" + ToLower(FileMd5Hex(test::TestModulePath()))};
    for (const auto& [threat, path] : more) {
      const std::string digest = FileMd5Hex(path);
      ASSERT_FALSE(digest.empty()) << path;
      c.records.push_back(threat + "\x01\x01" + digest);
    }
    // The pattern count bounds the records read.
    c.patternCount = more.empty() ? 1 : static_cast<int32_t>(c.records.size());
    c.recordCount = static_cast<int32_t>(c.records.size());
    ASSERT_TRUE(db::WriteDatabaseFile(processDb_, c));
    ASSERT_TRUE(test::WriteMainDatabase(mainDb_, {"Nothing\x01"
                                                  "0"}));
    ASSERT_EQ(VYR_ProcessLoadDB(processDb_.c_str(), "VYRPROC"), 1);
    ASSERT_EQ(VYR_LoadDB(0, mainDb_.c_str(), "", "VYRTEST"), 1);
  }

  const ProcessRecord* RecordOf(DWORD id) {
    for (const ProcessRecord& r : Engine().processRecords) {
      if (r.processId == id) return &r;
    }
    return nullptr;
  }

  struct Pass {
    std::vector<Event> events;
    int32_t count = 0;  // VYR_ScanCount
    int32_t reads = 0;  // files hashed
  };

  // One process scan over the recorded processes, as if none had been
  // scanned before (no file seen, no Finding yet).
  Pass ScanPass(bool cache) {
    EngineState& e = Engine();
    e.digestCacheEnabled = cache;
    e.seen.Clear();
    FreeAll(e.findings);
    e.scanCounter = 0;
    ScanRecorder::Get().Clear();
    const int32_t before = e.processFilesHashed;
    EXPECT_NE(VYR_ProcessScan(), 0);
    EXPECT_TRUE(ScanRecorder::Get().WaitForEnd());
    return {ScanRecorder::Get().Events(), VYR_ScanCount(), e.processFilesHashed - before};
  }

  std::string name_, processDb_, mainDb_, copy_;
  Sleeper first_, second_;
};

std::string ContentOf(const std::string& path) {
  const file::File f = file::OpenForRead(path);
  const std::optional<uint64_t> size = f ? file::FileSize(f.get()) : std::nullopt;
  std::string bytes(size.value_or(0), '\0');
  if (!size || !file::ReadAt(f.get(), 0, bytes.data(), bytes.size())) return {};
  return bytes;
}

// In place: the same file (volume and index) with other content.
bool Rewrite(const std::string& path, const std::string& bytes) {
  const file::File f = file::CreateForWrite(path);
  return f && file::WriteAll(f.get(), bytes.data(), bytes.size());
}

// Another file put in its place under the same name.
bool Replace(const std::string& path, const std::string& bytes) {
  return Rewrite(path + ".new", bytes) &&
         MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

TEST_F(ProcessScanTest, FindsRunningProgramsAndModulesOnce) {
  ASSERT_TRUE(first_.Start({"-", test::TestModulePath()})) << first_.Failure();
  ASSERT_TRUE(second_.Start({"-", test::TestModulePath()})) << second_.Failure();
  Load();

  // The sweep recorded both sleepers with the module, and not this program.
  const ProcessRecord* a = RecordOf(first_.id());
  const ProcessRecord* b = RecordOf(second_.id());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(EqualsNoCase(a->imagePath, platform::LongPathName(test::SleeperPath())));
  // Each with its start time, which tells it from a later process of its id.
  EXPECT_NE(a->startTime, 0u);
  EXPECT_EQ(a->startTime, platform::ProcessStartTime(first_.id()));
  EXPECT_EQ(b->startTime, platform::ProcessStartTime(second_.id()));
  const std::string module = ToLower(platform::LongPathName(test::TestModulePath()));
  EXPECT_NE(std::find(a->modules.begin(), a->modules.end(), module), a->modules.end());
  EXPECT_EQ(RecordOf(GetCurrentProcessId()), nullptr);
  EXPECT_NE(Engine().moduleEndings.find(".dll|"), std::string::npos);
  EXPECT_NE(Engine().moduleEndings.find(".exe|"), std::string::npos);

  int32_t examined = 0;
  for (const ProcessRecord& r : Engine().processRecords)
    examined += 1 + static_cast<int32_t>(r.modules.size());
  if (Engine().explorerRecord)
    examined += static_cast<int32_t>(Engine().explorerRecord->modules.size());

  ASSERT_NE(VYR_ProcessScan(), 0);
  ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
  const std::vector<Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 2u);  // each file once, although two processes hold it
  std::vector<std::string> names;
  for (const Report& r : reports) {
    names.push_back(r.name);
    EXPECT_EQ(r.evidenceCount, 1);
    EXPECT_TRUE(r.registryNull);
    EXPECT_EQ(r.reserved, 0);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Test.Module", "Test.Sleeper"}));
  for (const Report& r : reports) {
    const std::string expected = r.name == "Test.Module" ? module : ToLower(a->imagePath);
    EXPECT_EQ(r.fileEvidence, expected + "\r\n");
  }
  const std::vector<int> codes = ScanRecorder::Get().Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VYR_CB_PROCESS_FILE), examined);
  EXPECT_EQ(codes.back(), VYR_CB_PROCESS_FINISHED);
  EXPECT_EQ(VYR_ScanCount(), examined);

  // The single-file check: a file already seen gives null; a copy is new once.
  EXPECT_EQ(VYR_FileScan(test::TestModulePath().c_str()), nullptr);
  ASSERT_TRUE(CopyFileA(test::TestModulePath().c_str(), copy_.c_str(), FALSE));
  const FindingReport* report = VYR_FileScan(copy_.c_str());
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(report->threatName, "Test.Module");
  EXPECT_EQ(std::string(report->fileEvidence), ToLower(copy_) + "\r\n");
  EXPECT_EQ(report->evidenceCount, 1);
  EXPECT_EQ(report->findingIndex, 2);
  EXPECT_EQ(VYR_FileScan(copy_.c_str()), nullptr);
  EXPECT_EQ(VYR_FileScan(nullptr), nullptr);
}

// The digests a pass keeps change nothing a host sees: over the same records
// the same callbacks in the same order, the same reports and the same count,
// with every file read once instead of once per process that loads it.
TEST_F(ProcessScanTest, ThePassReadsEachFileOnceAndReportsAsBefore) {
  ASSERT_TRUE(first_.Start({"-", test::TestModulePath()})) << first_.Failure();
  ASSERT_TRUE(second_.Start({"-", test::TestModulePath()})) << second_.Failure();
  Load();

  const Pass with = ScanPass(true);
  const Pass without = ScanPass(false);
  ASSERT_EQ(with.events.size(), without.events.size());
  for (std::size_t i = 0; i < with.events.size(); ++i) {
    SCOPED_TRACE("callback " + std::to_string(i));
    const Event& a = with.events[i];
    const Event& b = without.events[i];
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.report.index, b.report.index);
    EXPECT_EQ(a.report.evidenceCount, b.report.evidenceCount);
    EXPECT_EQ(a.report.fileNull, b.report.fileNull);
    EXPECT_EQ(a.report.fileEvidence, b.report.fileEvidence);
    EXPECT_EQ(a.report.registryNull, b.report.registryNull);
    EXPECT_EQ(a.report.registryEvidence, b.report.registryEvidence);
  }
  EXPECT_EQ(with.count, without.count);
  EXPECT_EQ(ScanRecorder::Get().Reports().size(), 2u);  // the sleeper and the module

  // Without the digests every record reads its file; with them each path
  // once (the module of both sleepers among them), and what has no stamp
  // (an empty path) each time, as before.
  std::set<std::string> paths;
  int32_t unstamped = 0;
  int32_t module = 0;
  const std::string modulePath = ToLower(platform::LongPathName(test::TestModulePath()));
  for (const Event& e : with.events) {
    if (e.code != VYR_CB_PROCESS_FILE) continue;
    if (e.text.empty())
      ++unstamped;
    else
      paths.insert(ToLower(e.text));
    if (e.text == modulePath) ++module;
  }
  EXPECT_GE(module, 2);
  EXPECT_EQ(without.reads, with.count);
  EXPECT_EQ(with.reads, static_cast<int32_t>(paths.size()) + unstamped);
}

// A file is answered from the pass's digest only while it is the same file
// with the same size and last write time; changed within the pass or between
// two passes, it is read again and its new digest is the one looked up.
TEST_F(ProcessScanTest, AChangedFileIsReadAgain) {
  Load();
  const std::string module = ContentOf(test::TestModulePath());
  ASSERT_FALSE(module.empty());
  std::string flipped = module;
  flipped.back() = static_cast<char>(flipped.back() ^ 0x5A);

  enum class When { kNever, kWithinPass, kBetweenPasses };
  struct Case {
    const char* what;
    std::string before;  // not the module's digest
    bool (*change)(const std::string&, const std::string&);
    When when;
    int32_t reads;  // in the last pass
  };
  const Case cases[] = {
      {"unchanged", module + "x", nullptr, When::kNever, 1},
      {"rewritten in place within the pass", module + "x", Rewrite, When::kWithinPass, 2},
      {"replaced by a file of the same size within the pass", flipped, Replace, When::kWithinPass,
       2},
      {"rewritten in place between two passes", flipped, Rewrite, When::kBetweenPasses, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(Rewrite(copy_, k.before));
    // Two processes whose program is the same file.
    Engine().explorerRecord.reset();
    Engine().processRecords.assign(2, ProcessRecord{});
    for (ProcessRecord& r : Engine().processRecords) r.imagePath = copy_;

    int announced = 0;
    bool changed = true;
    ScanRecorder::Get().onEvent = [&](int code, const char* text) {
      // Before the second record's file is examined.
      if (k.when == When::kWithinPass && code == VYR_CB_PROCESS_FILE && text == copy_ &&
          ++announced == 2) {
        changed = k.change(copy_, module);
      }
    };
    Pass pass = ScanPass(true);
    ScanRecorder::Get().onEvent = nullptr;
    if (k.when == When::kBetweenPasses) {
      EXPECT_TRUE(ScanRecorder::Get().Reports().empty());
      changed = k.change(copy_, module);
      pass = ScanPass(true);
    }
    ASSERT_TRUE(changed);
    EXPECT_EQ(pass.count, 2);
    EXPECT_EQ(pass.reads, k.reads);
    const std::vector<Report> reports = ScanRecorder::Get().Reports();
    if (k.when == When::kNever) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].name, "Test.Module");
      EXPECT_EQ(reports[0].fileEvidence, ToLower(copy_) + "\r\n");
    }
  }
  // Without the digests the same two records read the file twice.
  EXPECT_EQ(ScanPass(false).reads, 2);
}

TEST_F(ProcessScanTest, TheSweepLeavesOutOnlyAProgramNamedExactlyAfterTheHost) {
  db::DatabaseContents c;
  c.records = {
      "Test.None\x01\x01"
      "0123456789abcdef0123456789abcdef"};
  ASSERT_TRUE(db::WriteDatabaseFile(processDb_, c));
  struct Case {
    const char* hostName;
    bool thisProgramRecorded;
  };
  const Case cases[] = {
      {"process_scan_tests", false},
      {"PROCESS_SCAN_TESTS", false},  // the host name is kept in lower case
      {"scan_tests", true},           // only the end of the name: another program
      {"process_scan_tests.exe", true},
      {"", true},  // no host name: nothing is left out
  };
  for (const Case& k : cases) {
    SetVYRCallBack(ScanRecorder::Callback, k.hostName);
    ASSERT_EQ(VYR_ProcessLoadDB(processDb_.c_str(), ""), 1) << k.hostName;
    EXPECT_EQ(RecordOf(GetCurrentProcessId()) != nullptr, k.thisProgramRecorded)
        << "host name \"" << k.hostName << "\"";
  }
}

// Under WOW64 each engine meets a process of either bitness: the 32-bit one
// reads the 64-bit processes through procs64.exe. Both programs and both
// modules are recorded, examined and reported alike.
TEST_F(ProcessScanTest, ReportsTheProgramsAndModulesOfBothBitnesses) {
  if (!win::HasTwoViews()) GTEST_SKIP() << "32-bit Windows: one bitness";
  test::Sleeper own, other;
  ASSERT_TRUE(own.Start(test::SleeperPath(), {"-", test::TestModulePath()})) << own.Failure();
  ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"-", test::OtherTestModulePath()}))
      << other.Failure();
  Load({{"Test.OtherSleeper", test::OtherSleeperPath()},
        {"Test.OtherModule", test::OtherTestModulePath()}});

  const struct {
    const char* label;
    DWORD id;
    std::string image, module, imageThreat, moduleThreat;
  } cases[] = {
      {"own bitness", own.id(), test::SleeperPath(), test::TestModulePath(), "Test.Sleeper",
       "Test.Module"},
      {"other bitness", other.id(), test::OtherSleeperPath(), test::OtherTestModulePath(),
       "Test.OtherSleeper", "Test.OtherModule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProcessRecord* r = RecordOf(c.id);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(EqualsNoCase(r->imagePath, platform::LongPathName(c.image))) << r->imagePath;
    EXPECT_NE(r->startTime, 0u);
    const std::string module = ToLower(platform::LongPathName(c.module));
    EXPECT_NE(std::find(r->modules.begin(), r->modules.end(), module), r->modules.end());
  }

  ASSERT_NE(VYR_ProcessScan(), 0);
  ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
  std::map<std::string, std::string> evidence;  // threat: file evidence
  for (const Report& r : ScanRecorder::Get().Reports()) evidence[r.name] = r.fileEvidence;
  EXPECT_EQ(evidence.size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(evidence[c.imageThreat], ToLower(platform::LongPathName(c.image)) + "\r\n");
    EXPECT_EQ(evidence[c.moduleThreat], ToLower(platform::LongPathName(c.module)) + "\r\n");
  }
}

// A process of the other bitness that loads C:\Windows\System32\x.dll runs
// its own view's file (SysWOW64\x.dll for a 32-bit one): that file is hashed,
// reported with its view's mark and removed by the repair, and a same-named
// file of this engine's view is neither reported nor removed.
TEST_F(ProcessScanTest, AnOtherBitnessSystemModuleIsTheFileOfItsView) {
  if (!win::HasTwoViews()) GTEST_SKIP() << "32-bit Windows: one view";
  const bool engine64 = sizeof(void*) == 8;
  const Wow64View otherView = engine64 ? Wow64View::k32 : Wow64View::k64;
  const std::string marker = engine64 ? " (32-bit)" : " (64-bit)";
  const std::string named = platform::SystemDirectory() + "\\vyr_procview_" + name_ + ".dll";
  const std::string otherFile = PathInView(named, otherView);
  ASSERT_FALSE(EqualsNoCase(otherFile, named));
  const struct {
    const char* what;
    bool ownFileToo;
  } cases[] = {{"only in its view", false}, {"beside a same-named file of this view", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CopyFileA(test::OtherTestModulePath().c_str(), otherFile.c_str(), FALSE));
    if (c.ownFileToo) {
      ASSERT_TRUE(CopyFileA(test::TestModulePath().c_str(), named.c_str(), FALSE));
    }
    test::Sleeper other;
    ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"-", named})) << other.Failure();
    // The same-named file of this view is a copy of test_module.dll, the
    // database's Test.Module.
    Load({{"Test.OtherView", otherFile}});

    const ProcessRecord* r = RecordOf(other.id());
    ASSERT_NE(r, nullptr);
    EXPECT_NE(std::find(r->modules.begin(), r->modules.end(), ToLower(otherFile)),
              r->modules.end());
    ASSERT_NE(VYR_ProcessScan(), 0);
    ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
    const std::vector<Report> reports = ScanRecorder::Get().Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "Test.OtherView");
    EXPECT_EQ(reports[0].fileEvidence, ToLower(named) + marker + "\r\n");
    const Finding& finding = *Engine().findings.back();
    ASSERT_EQ(finding.fileItems.size(), 1u);
    EXPECT_TRUE(EqualsNoCase(finding.fileItems.front()->path, otherFile))
        << finding.fileItems.front()->path;

    EXPECT_EQ(VYR_Repair(reports[0].index, ""), 1);
    EXPECT_FALSE(platform::PathExists(otherFile));
    EXPECT_EQ(platform::PathExists(named), c.ownFileToo);
    other.Stop();
    DeleteFileA(otherFile.c_str());
    DeleteFileA(named.c_str());
    ScanRecorder::Get().Clear();
  }
}

TEST_F(ProcessScanTest, StopsAndReleases) {
  Load();
  VYR_ScanStop();
  ASSERT_NE(VYR_ProcessScan(), 0);
  ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
  EXPECT_EQ(ScanRecorder::Get().Codes(), std::vector<int>{VYR_CB_PROCESS_STOPPED});

  ASSERT_TRUE(CopyFileA(test::TestModulePath().c_str(), copy_.c_str(), FALSE));
  VYR_Release();  // the digest map goes with it
  EXPECT_EQ(VYR_FileScan(copy_.c_str()), nullptr);
}

TEST_F(ProcessScanTest, FileScanNeedsBothDatabases) {
  ASSERT_TRUE(CopyFileA(test::TestModulePath().c_str(), copy_.c_str(), FALSE));
  EXPECT_EQ(VYR_FileScan(copy_.c_str()), nullptr);  // nothing loaded
  Load();
  Engine().mainDb.loaded = 0;
  EXPECT_EQ(VYR_FileScan(copy_.c_str()), nullptr);
  Engine().mainDb.loaded = 1;
  EXPECT_NE(VYR_FileScan(copy_.c_str()), nullptr);
}

}  // namespace
}  // namespace vyr
