// The two views of 64-bit Windows, through the exports of whichever engine
// this tree builds: keys and system files planted in the engine's own view,
// in the other view and in both are found in their views (the other view's
// marked), repaired and restored each in its own view, and a place both views
// share is one object. Runs in a 64-bit prefix; on 32-bit Windows there is
// nothing to test.
#include <gtest/gtest.h>

#include <shlwapi.h>
#include <windows.h>
#include <cstdlib>

#include <algorithm>
#include <string>
#include <vector>

#include "common/fix_script.h"
#include "common/win/view_access.h"
#include "engine/probes/probe_views.h"
#include "engine/system/split_places.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::ReadAll;
using test::Rec;
using test::RepairTest;
using test::ScanRecorder;
using test::Write;

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

Wow64View Own() {
  return win::OwnView();
}
Wow64View Other() {
  return probes::OtherView();
}
std::string Marker() {
  return std::string(Other() == Wow64View::k64 ? probes::k64BitMarker : probes::k32BitMarker);
}
std::string ViewName(Wow64View view) {
  return view == Wow64View::k64 ? "64" : "32";
}

// Keys made in one view, with a value "View" that says which; everything
// planted goes again at the end, in its view.
class ViewPlanter {
 public:
  ~ViewPlanter() {
    for (const auto& [key, view] : keys_) win::DeleteKeyTree(HKEY_LOCAL_MACHINE, key, view);
    for (const auto& [key, view, name] : values_) {
      win::DeleteKeyValue(HKEY_LOCAL_MACHINE, key, name, view);
    }
  }
  void Key(const std::string& key, Wow64View view) {
    SetValue(key, view, "View", ViewName(view));
    keys_.push_back({key, view});
  }
  void Value(const std::string& key, Wow64View view, const std::string& name,
             const std::string& data) {
    SetValue(key, view, name, data);
    values_.push_back({key, view, name});
  }

 private:
  static void SetValue(const std::string& key, Wow64View view, const std::string& name,
                       const std::string& data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | win::ViewAccess(view), nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(k);
  }
  struct PlantedValue {
    std::string key;
    Wow64View view;
    std::string name;
  };
  std::vector<std::pair<std::string, Wow64View>> keys_;
  std::vector<PlantedValue> values_;
};

// The "View" value of HKLM\key in `view`; empty when the key is not there.
std::string ViewValue(const std::string& key, Wow64View view) {
  win::UniqueKey k;
  if (win::OpenKey(HKEY_LOCAL_MACHINE, key, KEY_READ | win::ViewAccess(view), k) != ERROR_SUCCESS) {
    return {};
  }
  win::Value value;
  if (win::ReadValue(k.get(), "View", value) != ERROR_SUCCESS) return "(no value)";
  return std::string(value.data.begin(), value.data.end()).c_str();
}

// Where an object of the test lies.
struct ViewCase {
  const char* what;
  bool own;
  bool other;
};
constexpr ViewCase kViewCases[] = {
    {"own view only", true, false},
    {"other view only", false, true},
    {"both views", true, true},
};

class Wow64ViewsTest : public RepairTest {
 protected:
  void SetUp() override {
    if (!win::HasTwoViews()) GTEST_SKIP() << "one view: not 64-bit Windows";
    RepairTest::SetUp();
    machineKey_ = "Software\\VyrTest\\" + name_;
    fileName_ = "vyr_" + ToLower(name_) + ".dll";
    systemFile_ = platform::SystemDirectory() + "\\" + fileName_;
  }
  void TearDown() override {
    if (!win::HasTwoViews()) return;
    for (Wow64View view : {Wow64View::k32, Wow64View::k64}) {
      DeleteFileA(PathInView(systemFile_, view).c_str());
    }
    RepairTest::TearDown();
  }

  std::string FileIn(Wow64View view) const { return PathInView(systemFile_, view); }

  std::string machineKey_, fileName_, systemFile_;
  ViewPlanter views_;
};

TEST_F(Wow64ViewsTest, EachViewsObjectIsFoundRepairedAndRestoredInItsView) {
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.what);
    ViewPlanter planted;
    std::string registryLines, fileLines;
    for (const auto& [present, view] : {std::pair{c.own, Own()}, std::pair{c.other, Other()}}) {
      if (!present) continue;
      planted.Key(machineKey_, view);
      Write(FileIn(view), "view " + ViewName(view));
      const std::string marker = view == Own() ? "" : Marker();
      registryLines += "HKLM\\" + machineKey_ + marker + "\r\n";
      fileLines += systemFile_ + marker + "\r\n";
    }

    ScanRecorder::Get().Clear();
    Scan({Rec("Test.Views", {"12000" + machineKey_, "2230000" + fileName_})});
    const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].registryEvidence, registryLines);
    EXPECT_EQ(reports[0].fileEvidence, fileLines);

    ASSERT_EQ(VYR_Repair(0, backup_.c_str()), 1);
    for (Wow64View view : {Own(), Other()}) {
      EXPECT_EQ(ViewValue(machineKey_, view), "") << ViewName(view);
      EXPECT_FALSE(platform::PathExists(FileIn(view))) << ViewName(view);
    }

    const std::vector<std::string> archives = Archives();
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_EQ(VYR_Restore(archives[0].c_str()), 1);
    for (const auto& [present, view] : {std::pair{c.own, Own()}, std::pair{c.other, Other()}}) {
      // Each object back in its own view, and nothing in a view it was not in.
      EXPECT_EQ(ViewValue(machineKey_, view), present ? ViewName(view) : "") << ViewName(view);
      EXPECT_EQ(ReadAll(FileIn(view)), present ? "view " + ViewName(view) : "") << ViewName(view);
    }
    DeleteFileA(archives[0].c_str());
    for (Wow64View view : {Own(), Other()}) DeleteFileA(FileIn(view).c_str());
  }
}

// A folder mask in the system folder lists both views' folders, from either
// engine.
TEST_F(Wow64ViewsTest, AFolderMaskListsTheSystemFolderOfEachView) {
  const std::string mask = "vyr_" + ToLower(name_) + "*.dll";
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.what);
    std::string fileLines;
    for (const auto& [present, view] : {std::pair{c.own, Own()}, std::pair{c.other, Other()}}) {
      if (!present) continue;
      Write(FileIn(view), "view " + ViewName(view));
      fileLines += systemFile_ + (view == Own() ? "" : Marker()) + "\r\n";
    }
    ScanRecorder::Get().Clear();
    Scan({Rec("Test.Mask", {"9230000" + mask})});
    const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(ToLower(reports[0].fileEvidence), ToLower(fileLines));
    for (Wow64View view : {Own(), Other()}) DeleteFileA(FileIn(view).c_str());
  }
}

// Program Files and Common Files are looked at in both folders of the pair,
// by every kind that takes a location and by the folder tokens of registry
// patterns, each object under its real path.
TEST_F(Wow64ViewsTest, ProgramFilesAreLookedAtInBothFoldersOfThePair) {
  const std::string drive = platform::WindowsDirectory().substr(0, 2);
  const std::string folder = "VyrTest_" + name_;
  const std::string key = "Software\\VyrTest\\" + name_;
  for (const std::string& programFiles :
       {drive + "\\Program Files", drive + "\\Program Files (x86)"}) {
    SCOPED_TRACE(programFiles);
    const std::string base = programFiles + "\\" + folder;
    const std::string common = programFiles + "\\Common Files\\" + folder;
    for (const std::string& f : {base, common})
      ASSERT_TRUE(CreateDirectoryA(f.c_str(), nullptr)) << f;
    Write(base + "\\a.exe", "a");
    Write(base + "\\b.url", "[InternetShortcut]\r\nURL=http://vyr.example/\r\n");
    Write(base + "\\c.dat", "hello");
    Write(base + "\\mask1.bin", "m");
    Write(common + "\\d.dll", "d");
    plant_.String(HKEY_CURRENT_USER, key, "Start", base + "\\a.exe");

    ScanRecorder::Get().Clear();
    Scan({Rec("Test.Kind2", {"2160000" + folder + "\\a.exe"}),
          Rec("Test.Kind5", {"5160000" + folder + "\\b.url$LK$:http://vyr.example/"}),
          Rec("Test.Kind6", {"6160000" + folder + "\\c.dat$MD5$:5d41402abc4b2a76b9719d911017c592"}),
          Rec("Test.Kind9", {"9160000" + folder + "\\mask*.bin"}),
          Rec("Test.Common", {"2170000" + folder + "\\d.dll"}),
          Rec("Test.Token",
              {"11200" + key + "$SK$:Start$SV$:%VYR_DIR%_160\\" + folder + "\\a.exe"})});
    const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
    const struct {
      const char* threat;
      std::string evidence;
    } expected[] = {
        {"Test.Kind2", base + "\\a.exe"},    {"Test.Kind5", base + "\\b.url"},
        {"Test.Kind6", base + "\\c.dat"},    {"Test.Kind9", base + "\\mask1.bin"},
        {"Test.Common", common + "\\d.dll"}, {"Test.Token", "Start"},
    };
    for (const auto& e : expected) {
      const auto report = std::find_if(reports.begin(), reports.end(),
                                       [&](const test::Report& r) { return r.name == e.threat; });
      ASSERT_NE(report, reports.end()) << e.threat << " not found";
      EXPECT_NE(ToLower(report->fileEvidence + report->registryEvidence).find(ToLower(e.evidence)),
                std::string::npos)
          << e.threat << ": " << report->fileEvidence << report->registryEvidence;
    }
    test::RemoveTree(base);
    test::RemoveTree(common);
  }
}

// The user's value under HKCU\Software as the 64-bit view (and Windows,
// which shares the key) sees it; empty when it is not there.
std::string UserValue(const std::string& key, const char* name) {
  win::UniqueKey k;
  if (win::OpenKey(HKEY_CURRENT_USER, key, KEY_READ | KEY_WOW64_64KEY, k) != ERROR_SUCCESS) {
    return {};
  }
  win::Value value;
  if (win::ReadValue(k.get(), name, value) != ERROR_SUCCESS) return {};
  return std::string(value.data.begin(), value.data.end()).c_str();
}

// Windows shares HKCU\Software between the views; Wine sends a 32-bit
// program's into HKCU\Software\Wow6432Node once that exists (real adware
// makes it). The user's keys are read, removed and restored where Windows
// keeps them, from either engine. It makes that key, which changes what
// every 32-bit program of the prefix sees: it runs only in a prefix of its
// own (VYR_OWN_PREFIX).
TEST_F(Wow64ViewsTest, AUsersSoftwareKeyIsOneWhateverWow6432NodeHolds) {
  if (!std::getenv("VYR_OWN_PREFIX")) GTEST_SKIP() << "needs a Wine prefix of its own";
  const std::string key = "Software\\VyrTest\\" + name_;
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(made, "Start", 0, REG_SZ, reinterpret_cast<const BYTE*>("adware"), 7);
  RegCloseKey(made);
  HKEY node = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wow6432Node", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &node, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(node);

  ScanRecorder::Get().Clear();
  Scan({Rec("Test.User", {"11100" + key + "$SK$:Start"})});
  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  EXPECT_EQ(reports.size(), 1u);
  if (reports.size() == 1) {
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
    EXPECT_EQ(UserValue(key, "Start"), "");
    const std::vector<std::string> archives = Archives();
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(VYR_Restore(archives[0].c_str()), VYR_OK);
    EXPECT_EQ(UserValue(key, "Start"), "adware");
    EXPECT_EQ(UserValue("Software\\Wow6432Node\\VyrTest\\" + name_, "Start"), "");
  }
  SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wow6432Node");
  HKEY software = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                    &software) == ERROR_SUCCESS) {
    RegDeleteKeyA(software, "Wow6432Node");
    SHDeleteKeyA(software, ("VyrTest\\" + name_).c_str());
    RegCloseKey(software);
  }
}

TEST_F(Wow64ViewsTest, AValueOfTheOtherViewLeadsToTheFileOfThatView) {
  const std::string valueName = "Vyr" + name_;
  // Only the other view's Run value names the file, and only that view has it.
  views_.Value(kRun, Other(), valueName, systemFile_);
  Write(FileIn(Other()), "other");
  Scan({Rec("Test.Run", {"12100" + std::string(kRun) + "$SK$:" + valueName})});
  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].registryEvidence, "HKLM\\" + std::string(kRun) + " \"" + valueName + " = " +
                                             systemFile_ + "\"" + Marker() + "\r\n");
  // The program of a Run value is reported as the value names it, lower-cased.
  EXPECT_EQ(reports[0].fileEvidence, ToLower(systemFile_) + Marker() + "\r\n");

  ASSERT_EQ(VYR_Repair(0, backup_.c_str()), 1);
  EXPECT_FALSE(platform::PathExists(FileIn(Other())));
  win::UniqueKey run;
  ASSERT_EQ(win::OpenKey(HKEY_LOCAL_MACHINE, kRun, KEY_READ | win::ViewAccess(Other()), run),
            ERROR_SUCCESS);
  win::Value value;
  EXPECT_EQ(win::ReadValue(run.get(), valueName, value), ERROR_FILE_NOT_FOUND);
}

TEST_F(Wow64ViewsTest, APlaceBothViewsShareIsOneObject) {
  // App Paths is one key for both views; a user's Software key has one view.
  const std::string appKey = std::string(kAppPaths) + "\\vyr_" + ToLower(name_) + ".exe";
  views_.Key(appKey, Own());
  ASSERT_EQ(ViewValue(appKey, Other()), ViewName(Own()));  // the same key, seen from the other view
  plant_.String(HKEY_CURRENT_USER, key_, "Home", "x");
  Scan({Rec("Test.Shared", {"12000" + appKey, "11100" + key_ + "$SK$:Home"})});
  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].registryEvidence,
            "HKLM\\" + appKey + "\r\nHKCU\\" + key_ + " \"Home = x\"\r\n");
  EXPECT_EQ(Engine().findings[0]->registryItems.size(), 2u);
}

TEST_F(Wow64ViewsTest, TheSecondLookInTheOtherViewIsNotCountedAgain) {
  Scan({Rec("Test.Count", {"12000" + machineKey_})});
  const int32_t alone = VYR_ScanCount();
  views_.Key(machineKey_, Own());
  views_.Key(machineKey_, Other());
  ScanRecorder::Get().Clear();
  Scan({Rec("Test.Count", {"12000" + machineKey_})});
  // One check, as on 32-bit Windows, whether or not the other view has the key.
  EXPECT_EQ(alone, 1);
  EXPECT_EQ(VYR_ScanCount(), 1);
}

// What a probe finds in the other view, and the looks that follow from it,
// count as they do for the engine that sees that view as its own: the same
// objects give the same count in either view, so both engines agree.
TEST_F(Wow64ViewsTest, WhatIsFoundInTheOtherViewCountsAsInTheOwn) {
  const auto countFor = [&](Wow64View view) {
    ViewPlanter planted;
    const std::string key = machineKey_ + "\\" + ViewName(view);
    planted.Key(key, view);
    planted.Value(key, view, "Second", "2");
    planted.Key(key + "\\Sub", view);
    planted.Key(key + "\\Sub\\Deeper", view);
    planted.Value(key, view, "Start", systemFile_);
    Write(FileIn(view), "view " + ViewName(view));
    ScanRecorder::Get().Clear();
    // The whole tree, and a value whose data names a file (its run target).
    Scan({Rec("Test.Count", {"12010" + key, "12100" + key + "$SK$:Start"})});
    const int32_t count = VYR_ScanCount();
    DeleteFileA(FileIn(view).c_str());
    return count;
  };
  const int32_t own = countFor(Own());
  const int32_t other = countFor(Other());
  EXPECT_GT(own, 3);
  EXPECT_EQ(other, own);
}

// The fix script carries the view: fixer.exe deletes the object of that view
// and leaves the other view's of the same name.
TEST_F(Wow64ViewsTest, ADeferredRemovalActsInItsView) {
  views_.Key(machineKey_, Own());
  views_.Key(machineKey_, Other());
  FixScriptOp op;
  op.kind = FixOpKind::kDeleteKey;
  op.root = 0x80000002u;
  op.keyPath = machineKey_;
  op.view = Other();
  const std::optional<std::string> line = FormatFixScriptLine(op);
  ASSERT_TRUE(line);
  Write(script_, *line);
  ASSERT_EQ(test::RunFixer(host_), 0);
  EXPECT_EQ(ViewValue(machineKey_, Other()), "");
  EXPECT_EQ(ViewValue(machineKey_, Own()), ViewName(Own()));
}

}  // namespace
}  // namespace vyr
