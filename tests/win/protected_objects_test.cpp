// The system's files and folders in the Wine prefix: what the protected-object
// questions answer for them in every spelling, and what the probes then leave
// unrecorded. Nothing of the system is changed here; the tests only look.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/file_hash_probe.h"
#include "engine/probes/folder_mask_probe.h"
#include "engine/probes/path_probe.h"
#include "engine/probes/protected_objects.h"
#include "test_files.h"

namespace vyr {
namespace {

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

class ProtectedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    Engine().ntFamily = 1;
    windows_ = platform::WindowsDirectory();
    system_ = platform::SystemDirectory();
    temp_ = ResolveLocation(25);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = temp_ + "\\vyr_protected_" + name;
    test::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    finding_ = NewFinding("Protected");
  }
  void TearDown() override {
    finding_.reset();
    test::RemoveTree(root_);
    ResetState();
  }

  std::string Make(const std::string& relative) {
    const std::string path = root_ + "\\" + relative;
    std::ofstream(path, std::ios::binary) << "x";
    return path;
  }

  std::string windows_, system_, temp_, root_;
  std::unique_ptr<Finding> finding_;
};

TEST_F(ProtectedObjectsTest, SystemFilesInEverySpelling) {
  struct Case {
    std::string path;
    bool protectedFile;
  };
  std::vector<Case> cases = {
      {system_ + "\\rundll32.exe", true},
      {ToUpper(system_ + "\\rundll32.exe"), true},
      {windows_ + "\\explorer.exe", true},
      {windows_ + "/system32/rundll32.exe", true},
      {system_ + "\\..\\system32\\.\\rundll32.exe", true},
      {system_ + "\\\\rundll32.exe", true},
      {system_ + "\\rundll32.exe. ", true},
      {system_ + "\\rundll32.exe::$DATA", true},
      {"\\\\?\\" + system_ + "\\rundll32.exe", true},
      {"%SystemRoot%\\system32\\rundll32.exe", true},
      {"%windir%\\explorer.exe", true},
      {windows_ + "\\syswow64\\rundll32.exe", true},
      {windows_ + "\\sysnative\\cmd.exe", true},
      {windows_ + "\\system\\rundll32.exe", true},
      {system_ + "\\drivers\\etc\\hosts", true},
      {system_ + "\\kernel32.dll", true},
      {"rundll32.exe", true},  // found through the system's search path
      {"RUNDLL32.EXE", true},
      // A system program's name elsewhere is whoever put it there.
      {root_ + "\\rundll32.exe", false},
      {root_ + "\\svchost.exe", false},
      {system_ + "\\vyr-no-such-folder\\rundll32.exe", false},
      // Other files of the system folders are not in the table.
      {system_ + "\\vyr-adware.dll", false},
      {system_ + "\\drivers\\vyr-adware.sys", false},
      {"vyr-adware.dll", false},
      {"", false},
  };
  // The same file by its short name, where Wine gives it one.
  const std::string shortName = ShortPath(system_ + "\\winedevice.exe");
  if (!shortName.empty() && shortName.find('~') != std::string::npos) {
    cases.push_back({shortName, true});
  }
  for (const Case& c : cases) EXPECT_EQ(IsProtectedFile(c.path), c.protectedFile) << c.path;
}

TEST_F(ProtectedObjectsTest, WellKnownFoldersAndTheFoldersAboveThem) {
  const std::string profile = ResolveLocation(28);
  struct Case {
    std::string path;
    bool protectedFolder;
    bool systemFolder;
  };
  const Case cases[] = {
      {windows_, true, true},
      {system_, true, true},
      {ToUpper(system_) + "\\", true, true},
      {windows_ + "\\SysWOW64", true, true},
      {windows_ + "\\system", true, true},
      {system_ + "\\drivers\\etc", true, true},
      {windows_.substr(0, 2), true, false},  // the drive: "C:"
      {windows_.substr(0, 3), true, false},  // "C:\"
      {temp_, true, false},
      {temp_ + "\\", true, false},
      {root_ + "\\..", true, false},
      {profile, true, false},
      {profile.substr(0, profile.rfind('\\')), true, false},  // the profiles root
      {ResolveLocation(0), true, false},                      // Application Data
      {ResolveLocation(16), true, false},                     // Program Files
      {ResolveLocation(24), true, false},                     // the Windows Temp folder
      {root_, false, false},
      {ResolveLocation(16) + "\\Vyr Evil Toolbar", false, false},
      {system_ + "\\vyr-adware", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProtectedFolder(c.path), c.protectedFolder) << c.path;
    EXPECT_EQ(IsSystemFolder(c.path), c.systemFolder) << c.path;
  }
  // The 32-bit programs' Program Files and Common Files, where 64-bit
  // Windows has them: a kind 2 item of location 16 or 17 may now name them.
  const std::string x86 = ResolvePairedLocation(16);
  if (!x86.empty()) {
    for (const std::string& folder : {x86, ResolvePairedLocation(17), x86 + "\\"}) {
      EXPECT_TRUE(IsProtectedFolder(folder)) << folder;
    }
    EXPECT_FALSE(IsProtectedFolder(x86 + "\\Vyr Evil Toolbar"));
  }
}

// The probes leave what is protected unrecorded: no item, no line, and no
// sweep of other programs' references to it.
TEST_F(ProtectedObjectsTest, ProbesRecordNothingProtected) {
  const std::string rundll = system_ + "\\rundll32.exe";
  Engine().startupTable.push_back({0x80000001u, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                   "OtherProgram", rundll + " C:\\Other\\other.dll,Go"});
  const int32_t checks = Engine().scanCounter;

  EXPECT_EQ(ProbePath(*finding_, 0, rundll), "");
  EXPECT_EQ(ProbePath(*finding_, 0, windows_ + "\\explorer.exe"), "");
  EXPECT_EQ(ProbePath(*finding_, 0, system_), "");  // a folder, not walked
  EXPECT_EQ(ProbePath(*finding_, 1, windows_), "");
  EXPECT_EQ(ProbePath(*finding_, 1, temp_ + "\\."), "");
  EXPECT_EQ(ProbeFileHash(*finding_, rundll, "00000000000000000000000000000000"), "");
  // A mask that reaches the system's own files lists nothing in a system folder.
  EXPECT_EQ(ProbeFolderMask(*finding_, system_, "*.dll"), "");
  EXPECT_EQ(ProbeFolderMask(*finding_, windows_, "*.exe"), "");
  EXPECT_EQ(Engine().scanCounter - checks, 6);  // the path and hash probes' own checks

  EXPECT_TRUE(finding_->fileItems.empty());
  EXPECT_TRUE(finding_->folderItems.empty());
  EXPECT_TRUE(finding_->registryItems.empty());
  EXPECT_EQ(Engine().referenceText, "");
  EXPECT_EQ(Engine().evidenceCounter, 0);
}

TEST_F(ProtectedObjectsTest, AMaskWithoutAFolderListsTheCurrentFolder) {
  Make("vyr-one.tmp");
  Make("vyr-two.tmp");
  Make("other.tmp");
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
  const std::string text = ProbeFolderMask(*finding_, "", "vyr-*.tmp");
  SetCurrentDirectoryA(saved);

  EXPECT_TRUE(text == "vyr-one.tmp\r\nvyr-two.tmp\r\n" || text == "vyr-two.tmp\r\nvyr-one.tmp\r\n")
      << text;
  ASSERT_EQ(finding_->fileItems.size(), 2u);
  for (const auto& item : finding_->fileItems) EXPECT_TRUE(item->path.starts_with("vyr-"));
}

}  // namespace
}  // namespace vyr
