// The scan's index of absent names changes nothing a host sees: the same
// database over the same planted world gives the same callbacks, report
// blocks, evidence texts and counts with the index and without it, also
// where a parent is listed after its misses and later probes ask for names
// it holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "repair_fixture.h"

namespace vyr {
namespace {

using test::Event;
using test::Rec;
using test::RepairTest;
using test::ScanRecorder;
using test::Write;

constexpr const char* kClassKey = "Software\\Classes\\CLSID\\";
constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5 of "abc"
constexpr const char* kPlantedClass = "{5A1C0D3E-7B2F-4C6D-9E8F-0A1B2C3D4E5F}";

struct ScanResult {
  std::vector<Event> events;
  int32_t checks = 0;
  int32_t evidence = 0;
};

class ProbeIndexTest : public RepairTest {
 protected:
  void TearDown() override {
    Engine().probeIndexEnabled = true;
    RepairTest::TearDown();
  }

  ScanResult ScanWith(bool index, const std::vector<std::string>& records) {
    Engine().probeIndexEnabled = index;
    ScanRecorder::Get().Clear();
    Scan(records);
    return {ScanRecorder::Get().Events(), VYR_ScanCount(), Engine().evidenceCounter};
  }

  // A world with parents that hold some of the names the records ask for,
  // and records that miss below each parent often enough to have it listed
  // before the present names are asked for.
  std::vector<std::string> PlantWorld() {
    plant_.String(HKEY_CURRENT_USER, key_, "Val1", "one");
    plant_.String(HKEY_CURRENT_USER, key_, "Val4", "C:\\vyr\\four.exe");
    plant_.String(HKEY_CURRENT_USER, key_, "Val9", "nine");
    plant_.String(HKEY_CURRENT_USER, key_, "Val12", "twelve");
    for (int i : {2, 5, 9, 12}) {
      plant_.String(HKEY_CURRENT_USER, key_ + "\\Present" + std::to_string(i), "", "x");
    }
    plant_.String(HKEY_CURRENT_USER, std::string(kClassKey) + kPlantedClass, "", "planted class");
    CreateDirectoryA(P("dir").c_str(), nullptr);
    for (int i : {3, 6, 9, 12}) Write(P("dir\\file" + std::to_string(i) + ".txt"), "file");
    Write(P("dir\\keep.log"), "log");
    Write(P("dir\\hashed.bin"), "abc");
    SetFileAttributesA(P("dir\\keep.log").c_str(), FILE_ATTRIBUTE_ARCHIVE);

    std::vector<std::string> records;
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      records.push_back(Rec("Index.Key" + n, {"11000" + key_ + "\\Present" + n}));
      records.push_back(Rec("Index.Value" + n, {"11100" + key_ + "$SK$:Val" + n}));
      records.push_back(Rec("Index.Deep" + n, {"11000" + key_ + "\\Absent\\Deep" + n}));
      records.push_back(Rec("Index.File" + n, {Sub('2', "0", "dir\\file" + n + ".txt")}));
      records.push_back(Rec("Index.NoFolder" + n, {Sub('2', "0", "nodir\\x" + n + ".txt")}));
      // Masks in a folder listed by now (matching and not) and in a missing one.
      const char* masks[] = {"nodir\\*.tmp", "dir\\*.log", "dir\\*.zzz", "dir\\keep.*"};
      records.push_back(Rec("Index.Mask" + n, {Sub('9', "0", masks[i % 4])}));
    }
    records.push_back(Rec("Index.Class", {std::string("30000") + kPlantedClass}));
    for (int i = 0; i < 4; ++i) {
      records.push_back(
          Rec("Index.NoClass" + std::to_string(i),
              {"30000{5A1C0D3E-7B2F-4C6D-9E8F-0A1B2C3D4E6" + std::to_string(i) + "}"}));
    }
    records.push_back(Rec("Index.Hash", {Sub('6', "0", "dir\\hashed.bin") + "$MD5$:" + kAbcMd5}));
    // After everything above: names below listed parents, present and absent.
    records.push_back(
        Rec("Index.Late", {"11000" + key_ + "\\Present9", "11100" + key_ + "$SK$:Val9",
                           Sub('2', "0", "dir\\file9.txt"), Sub('2', "0", "dir\\file10.txt")}));
    // Names that begin as the name asked about just before does: after one
    // the index cannot fold, in other letter case, one name deeper.
    const std::string sharedStarts[] = {
        Sub('2', "0", "dir\\file9.txt."),       Sub('2', "0", "dir\\fil\xe9.txt"),
        Sub('2', "0", "DIR\\FILE12.TXT"),       Sub('2', "0", "dir\\file12.txt\\x"),
        "11000" + key_ + "\\Present9\\\xe9",    "11000" + key_ + "\\PRESENT12",
        "11000" + key_ + "\\Present12\\Deeper", "11100" + key_ + "$SK$:VAL12"};
    for (std::size_t i = 0; i < std::size(sharedStarts); ++i) {
      records.push_back(Rec("Index.Shared" + std::to_string(i), {sharedStarts[i]}));
    }
    return records;
  }
};

TEST_F(ProbeIndexTest, ScansWithAndWithoutTheIndexAreTheSame) {
  const std::vector<std::string> records = PlantWorld();
  const ScanResult without = ScanWith(false, records);
  const ScanResult with = ScanWith(true, records);

  ASSERT_EQ(with.events.size(), without.events.size());
  for (std::size_t i = 0; i < with.events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(with.events[i].code, without.events[i].code);
    EXPECT_EQ(with.events[i].text, without.events[i].text);
    EXPECT_EQ(with.events[i].report.index, without.events[i].report.index);
    EXPECT_EQ(with.events[i].report.evidenceCount, without.events[i].report.evidenceCount);
    EXPECT_EQ(with.events[i].report.fileEvidence, without.events[i].report.fileEvidence);
    EXPECT_EQ(with.events[i].report.registryEvidence, without.events[i].report.registryEvidence);
  }
  EXPECT_EQ(with.checks, without.checks);
  EXPECT_EQ(with.evidence, without.evidence);

  // The world was seen at all: the planted names are among the findings.
  std::vector<std::string> found;
  for (const test::Report& r : ScanRecorder::Get().Reports()) found.push_back(r.name);
  for (const char* name : {"Index.Key2", "Index.Key5", "Index.Value1", "Index.Value4",
                           "Index.File3", "Index.File6", "Index.Mask1", "Index.Class", "Index.Hash",
                           "Index.Late", "Index.Shared2", "Index.Shared5", "Index.Shared7"}) {
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  }
  EXPECT_EQ(std::find(found.begin(), found.end(), "Index.Deep0"), found.end());
}

// The index lives for one pass: what a repair or another program changes
// between two scans is seen by the second.
TEST_F(ProbeIndexTest, AnObjectCreatedBetweenScansIsSeenByTheNext) {
  std::vector<std::string> records;
  for (int i = 0; i < 6; ++i) {
    records.push_back(
        Rec("Later.Key" + std::to_string(i), {"11000" + key_ + "\\Later" + std::to_string(i)}));
  }
  plant_.String(HKEY_CURRENT_USER, key_, "", "parent");
  EXPECT_TRUE(ScanWith(true, records).events.size() > 0);
  EXPECT_TRUE(ScanRecorder::Get().Reports().empty());
  plant_.String(HKEY_CURRENT_USER, key_ + "\\Later5", "", "new");
  ScanWith(true, records);
  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "Later.Key5");
}

// The hosts entries are answered from the table the scan loaded: a hosts
// file that goes away during the scan does not take its entries out of the
// records after it, and each shows the table's line as the first did.
TEST_F(ProbeIndexTest, HostsEntriesComeFromTheScansTable) {
  hosts_ = test::ReadAll(kHosts);
  hostsSaved_ = true;
  std::ofstream(kHosts, std::ios::binary | std::ios::trunc)
      << hosts_ << "\r\n127.0.0.9 ads.vyr-index.example\r\n127.0.0.9 more.vyr-index.example\r\n";
  ScanRecorder::Get().onEvent = [](int code, const char* text) {
    if (code == VYR_CB_RECORD && std::string(text) == "Hosts.After") DeleteFileA(kHosts);
  };
  ScanWith(true, {Rec("Hosts.Before", {"7000000127.0.0.9$SK$:$SF$:ads.vyr-index"}),
                  Rec("Hosts.After", {"7000000127.0.0.9$SK$:$SF$:more.vyr-index"})});
  ScanRecorder::Get().onEvent = nullptr;
  EXPECT_EQ(GetFileAttributesA(kHosts), INVALID_FILE_ATTRIBUTES);

  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 2u);
  const std::string shown = std::string(kHosts) + " \"127.0.0.9=";
  EXPECT_EQ(reports[0].fileEvidence, shown + "ads.vyr-index.example\"\r\n");
  EXPECT_EQ(reports[1].fileEvidence, shown + "more.vyr-index.example\"\r\n");
  EXPECT_EQ(VYR_ScanCount(), 2);
}

}  // namespace
}  // namespace vyr
