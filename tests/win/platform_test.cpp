// The platform layer against the real Windows API of the Wine prefix.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "common/text.h"
#include "common/win/system_family.h"
#include "engine/platform/platform.h"

namespace vyr::platform {
namespace {

// Checks the platform helpers against known facts of the prefix, such as C:\windows, and fixes
// what they return when nothing is found: an empty string, false or an empty handle.
TEST(PlatformTest, FoldersOfTheSystemAreKnown) {
  EXPECT_TRUE(EqualsNoCase(SystemDirectory(), "C:\\windows\\system32"));
  EXPECT_TRUE(EqualsNoCase(WindowsDirectory(), "C:\\windows"));
  const std::string temp = TempDirectory();
  ASSERT_FALSE(temp.empty());
  // The temporary folder ends in a backslash, unlike the system and Windows folders, so callers
  // must join names differently.
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_FALSE(SpecialFolder(CSIDL_APPDATA).empty());
  EXPECT_TRUE(SpecialFolder(0x7FFF).empty());
}

TEST(PlatformTest, ExistenceIsAFindOnTheExactPath) {
  EXPECT_TRUE(PathExists(WindowsDirectory()));
  EXPECT_TRUE(PathExists(SystemDirectory() + "\\drivers\\etc\\hosts"));
  EXPECT_FALSE(PathExists(WindowsDirectory() + "\\no-such-vyr-file.txt"));
  EXPECT_FALSE(PathExists(""));
  // A path beyond MAX_PATH is simply reported as absent.
  EXPECT_FALSE(PathExists(std::string(600, 'a')));
}

TEST(PlatformTest, KeysThatCannotBeOpenedAreAbsent) {
  EXPECT_TRUE(win::OpenKey(HKEY_LOCAL_MACHINE, "Software"));
  EXPECT_FALSE(win::OpenKey(HKEY_LOCAL_MACHINE, "Software\\NoSuchVyrKey\\Deeper"));
  // The argument is the 32-bit number of a predefined root key.
  EXPECT_EQ(win::RootKey(0x80000002u), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(win::RootKey(0x80000005u), HKEY_CURRENT_CONFIG);
}

TEST(PlatformTest, SystemFactsAndLibraries) {
  EXPECT_EQ(win::PlatformId(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ExpandEnvironment("%SystemRoot%\\x"), WindowsDirectory() + "\\x");
  // A null module stands for the running executable.
  EXPECT_FALSE(ModuleFileName(nullptr).empty());
  win::UniqueLibrary psapi = LoadSystemLibrary("psapi.dll");
  ASSERT_TRUE(psapi);
  EXPECT_NE(ProcAddress<FARPROC>(psapi, "EnumProcesses"), nullptr);
  // A missing entry point gives null while the library stays usable.
  EXPECT_EQ(ProcAddress<FARPROC>(psapi, "NoSuchEntryPoint"), nullptr);
  EXPECT_FALSE(LoadSystemLibrary("no-such-vyr-library.dll"));
}

}  // namespace
}  // namespace vyr::platform
