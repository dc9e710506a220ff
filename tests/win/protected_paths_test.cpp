// The protected files and folders as fixer.exe judges exact wide paths, in
// the Wine prefix: the system's own objects in every spelling that reaches
// them, and the threat's places beside them. Nothing of the system is
// changed; the only things planted lie in a folder of the test's own in the
// temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <string>

#include "common/win/code_page.h"
#include "common/win/protected_paths.h"
#include "test_files.h"

namespace vyr::win {
namespace {

// On success the call returns the length without the null, and for a short buffer the size it
// needs. Failure (0) and a size of MAX_PATH or more both end as an empty string, which SetUp
// rejects.
std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, n < MAX_PATH ? n : 0);
}
std::wstring WindowsDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, n < MAX_PATH ? n : 0);
}
std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  return n > 1 && n < MAX_PATH ? std::wstring(buffer, n - 1) : std::wstring();
}
// A folder that can't be found gives an empty string. In the folder table such a row would fail,
// since the empty path is expected to be unprotected.
std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))
             ? std::wstring(buffer)
             : std::wstring();
}
// The path must exist for Windows to look up its short name; otherwise the result is empty. Where
// a part has no separate short name, the long one can come back unchanged.
std::wstring ShortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}
std::string Show(const std::wstring& path) {
  return Narrow(path, CP_UTF8);
}

// GoogleTest builds a new fixture for each test, so each has its own paths_ and a work folder
// named after the test.
class ProtectedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = WindowsDirectory();
    system_ = SystemDirectory();
    temp_ = TempFolder();
    // An empty base would turn the joined paths into ones at the root of the current drive,
    // including the work folder that is removed and created below.
    ASSERT_FALSE(windows_.empty() || system_.empty() || temp_.empty());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work_ = temp_ + L"\\VyrProtectedPaths_" + std::wstring(name.begin(), name.end());
    // Leftovers of an interrupted run must go first, because CreateDirectoryW fails on a folder
    // that already exists.
    test::RemoveTreeLong(L"\\\\?\\" + work_);
    ASSERT_TRUE(CreateDirectoryW(work_.c_str(), nullptr));
  }
  void TearDown() override { test::RemoveTreeLong(L"\\\\?\\" + work_); }

  std::wstring windows_, system_, temp_, work_;
  const ProtectedPaths paths_;
};

TEST_F(ProtectedPathsTest, SystemFilesInEverySpellingAndThreatFilesBesideThem) {
  const std::wstring kernel = system_ + L"\\kernel32.dll";
  // If there is no short form, its row becomes \kernel32.dll, a file outside the system folder,
  // and the expected value turns to false with it.
  const std::wstring systemShort = ShortForm(system_);
  // A folder of ours with a short name that differs from its long one.
  const std::wstring longFolder = work_ + L"\\A long folder name";
  ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
  // The row with ".." leaves the system folder and enters it again by its last name, as in
  // C:\windows\system32\..\system32\kernel32.dll. Trailing dots and spaces are dropped by Win32,
  // and a stream suffix still names the same file, so these rows must stay protected. The names
  // under the work folder are never created: the answer has to come from the path alone.
  const struct {
    std::wstring path;
    bool expected;
  } cases[] = {
      {kernel, true},
      {Upper(kernel), true},
      {L"\\\\?\\" + kernel, true},
      {windows_ + L"\\System32\\kernel32.dll", true},
      {system_ + L"\\..\\" + system_.substr(system_.rfind(L'\\') + 1) + L"\\kernel32.dll", true},
      {system_ + L"/kernel32.dll", true},
      {system_ + L"\\.\\kernel32.dll", true},
      {kernel + L".", true},
      {kernel + L" ", true},
      {kernel + L"::$DATA", true},
      {kernel + L":stream", true},
      {systemShort + L"\\kernel32.dll", !systemShort.empty()},
      {windows_ + L"\\explorer.exe", true},
      {system_ + L"\\drivers\\etc\\hosts", true},
      {system_ + L"\\rundll32.exe", true},
      // No folder: the search path would find the system's copy.
      {L"kernel32.dll", true},
      // The system's names elsewhere, and other names in the system folder.
      {work_ + L"\\kernel32.dll", false},
      {longFolder + L"\\explorer.exe", false},
      {system_ + L"\\vyr_not_the_system.dll", false},
      {system_ + L"\\kernel32.dll.bak", false},
      {system_ + L"\\\u010Dkernel32.dll", false},
      {windows_ + L"\\Temp\\explorer.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_.IsProtectedFile(c.path), c.expected) << Show(c.path);
  }
}

TEST_F(ProtectedPathsTest, WellKnownFoldersAndTheFoldersAboveThem) {
  const std::wstring profile = ShellFolder(CSIDL_PROFILE);
  const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  // Both are cut or extended in the table, so an empty one would make rows that test some other
  // path.
  ASSERT_FALSE(profile.empty() || programFiles.empty());
  const std::wstring programFilesShort = ShortForm(programFiles);
  const std::wstring below = work_ + L"\\Toolbar";
  ASSERT_TRUE(CreateDirectoryW(below.c_str(), nullptr));
  const struct {
    std::wstring path;
    bool expected;
  } cases[] = {
      {windows_, true},
      {system_, true},
      {system_ + L"\\drivers\\etc", true},
      {temp_, true},
      {temp_ + L"\\", true},
      {Upper(temp_), true},
      {L"\\\\?\\" + temp_, true},
      {temp_ + L"\\.", true},
      {temp_ + L".", true},
      {work_ + L"\\..", true},
      {profile, true},
      {profile.substr(0, profile.rfind(L'\\')), true},  // the profiles root
      {windows_.substr(0, 2), true},                    // the drive root
      {windows_.substr(0, 3), true},
      {programFiles, true},
      {programFilesShort, !programFilesShort.empty()},
      {ShellFolder(CSIDL_APPDATA), true},
      {ShellFolder(CSIDL_LOCAL_APPDATA), true},
      {ShellFolder(CSIDL_DESKTOPDIRECTORY), true},
      {ShellFolder(CSIDL_STARTUP), true},
      {ShellFolder(CSIDL_PROGRAMS), true},
      {ShellFolder(CSIDL_COMMON_APPDATA), true},
      {ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch", true},
      {programFiles + L"\\Common Files", true},
      {windows_ + L"\\Downloaded Program Files", true},
      // What lies below them may be a threat's.
      {work_, false},
      {below, false},
      {programFiles + L"\\Vyr Bad Toolbar", false},
      {ShellFolder(CSIDL_APPDATA) + L"\\VyrBad", false},
      {windows_ + L"\\VyrBad", false},
      {temp_ + L"\\\u010Das", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_.IsProtectedFolder(c.path), c.expected) << Show(c.path);
  }
}

// This question is narrower than IsProtectedFolder: the temporary folder is protected there but is
// no system folder here. A folder below a listed one doesn't count either, as drivers\etc\more
// shows.
TEST_F(ProtectedPathsTest, SystemFoldersAreWhereTheSystemsProgramsLie) {
  EXPECT_TRUE(paths_.IsSystemFolder(system_));
  EXPECT_TRUE(paths_.IsSystemFolder(windows_));
  EXPECT_TRUE(paths_.IsSystemFolder(windows_ + L"\\system"));
  EXPECT_TRUE(paths_.IsSystemFolder(windows_ + L"\\SysWOW64\\wbem"));
  EXPECT_TRUE(paths_.IsSystemFolder(system_ + L"\\WindowsPowerShell\\v1.0\\"));
  EXPECT_FALSE(paths_.IsSystemFolder(temp_));
  EXPECT_FALSE(paths_.IsSystemFolder(windows_ + L"\\Temp"));
  EXPECT_FALSE(paths_.IsSystemFolder(system_ + L"\\drivers\\etc\\more"));
}

TEST_F(ProtectedPathsTest, ResolvedPathIsFullLongAndBare) {
  const std::wstring longFolder = work_ + L"\\A long folder name";
  // The folder must exist, since short and long names can only be matched through the disk.
  ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
  const std::wstring shortFolder = ShortForm(longFolder);
  ASSERT_FALSE(shortFolder.empty());
  // With equal names the two short-name rows would pass without any expansion taking place.
  ASSERT_NE(Show(shortFolder), Show(longFolder));
  const struct {
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {L"C:\\", L"C:"},
      {L"C:\\a\\..\\b\\.\\c\\", L"C:\\b\\c"},
      {L"C:/a/b", L"C:\\a\\b"},
      {L"\\\\?\\C:\\a\\b", L"C:\\a\\b"},
      {L"C:\\a.\\b \\c:x", L"C:\\a\\b\\c"},
      {shortFolder, longFolder},
      {shortFolder + L"\\missing.txt", longFolder + L"\\missing.txt"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(ResolvedPath(c.path)), Show(c.expected)) << Show(c.path);
  }
}

}  // namespace
}  // namespace vyr::win
