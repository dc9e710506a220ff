// The table of what the engine never removes: the standard keys in all their
// views, the system's program names and launchers, and masks that reach them.
#include <gtest/gtest.h>

#include <string>

#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "engine/patterns/class_sweep_locations.h"

namespace vyr {
namespace {

TEST(ProtectedTableTest, StandardKeysInEveryView) {
  struct Case {
    uint32_t root;
    std::string key;
    bool protectedKey;
  };
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  const Case cases[] = {
      // The roots themselves, however the path spells nothing.
      {kClassesRoot, "", true},
      {kCurrentUser, "\\", true},
      {kLocalMachine, "\\\\", true},
      {kUsers, "", true},
      {kCurrentConfig, "", true},
      // The autostart keys and their relatives, in any letter case, with
      // stray backslashes, in every hive and 32-bit branch.
      {kLocalMachine, run, true},
      {kCurrentUser, "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", true},
      {kCurrentUser, run + "\\", true},
      {kCurrentUser, "\\" + run, true},
      {kCurrentUser, "Software\\\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {kLocalMachine, "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {kUsers, ".DEFAULT\\" + run, true},
      {kUsers, user + "\\" + run, true},
      {kCurrentUser, run + "Once", true},
      {kCurrentUser, run + "OnceEx", true},
      {kLocalMachine, run + "Services", true},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
       true},
      // ... but not a value's own key below them, nor a program's own key.
      {kCurrentUser, run + "\\Evil", false},
      {kCurrentUser, run + "\\Evil\\", false},
      {kCurrentUser, "Software\\Evil Toolbar", false},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EvilApp", false},
      // Keys above a standard key would take it with their tree.
      {kLocalMachine, "Software", true},
      {kLocalMachine, "Software\\Microsoft", true},
      {kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion", true},
      {kLocalMachine, "SYSTEM", true},
      {kLocalMachine, "System\\CurrentControlSet", true},
      {kCurrentUser, "Control Panel", true},
      {kUsers, ".DEFAULT", true},
      {kUsers, user, true},
      {kUsers, user + "_Classes", true},
      // The class roots, merged and in each Classes branch.
      {kClassesRoot, "CLSID", true},
      {kClassesRoot, "clsid\\", true},
      {kLocalMachine, "Software\\Classes", true},
      {kLocalMachine, "SOFTWARE\\Classes\\CLSID", true},
      {kCurrentUser, "Software\\Classes\\Interface", true},
      {kUsers, ".DEFAULT\\SOFTWARE\\Classes\\TypeLib", true},
      {kUsers, user + "_Classes\\CLSID", true},
      {kClassesRoot, "Wow6432Node\\CLSID", true},
      {kLocalMachine, "Software\\Wow6432Node\\Classes\\AppID", true},
      {kClassesRoot, "CLSID\\{D1A2B3C4-0000-4000-8000-000000001A2B}", false},
      {kClassesRoot, "exefile\\shell\\open\\command", true},
      {kClassesRoot, "Evil.Toolbar", false},
      {kClassesRoot, "*\\shellex\\ContextMenuHandlers", true},
      {kClassesRoot, "*\\shellex\\ContextMenuHandlers\\Evil", false},
      // The hook locations the engine itself knows.
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {kLocalMachine,
       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects", true},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
       true},
      {kLocalMachine, "Software\\Microsoft\\Active Setup\\Installed Components", true},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", true},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\evil.exe", false},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", true},
      {kCurrentUser, "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", true},
      {kLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true},
      {kLocalMachine, "System\\CurrentControlSet\\Services", true},
      {kLocalMachine, "System\\ControlSet001\\Services", true},
      {kLocalMachine, "System\\CurrentControlSet\\Services\\EvilService", false},
      // A name is a name: no containment, no prefix of a name.
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Runner", false},
      {kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Ru", false},
      {kLocalMachine, "Hardware\\Evil", false},
      // Nobody can tell what another root value names.
      {0, "Software\\Evil", true},
      {0x80000004u, "Software\\Evil", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProtectedKey(c.root, c.key), c.protectedKey)
        << std::hex << c.root << std::dec << "\\" << c.key;
  }
}

// Every location the sweeps look in holds other programs' entries: the
// location itself is standard, an identifier's key below it is not.
TEST(ProtectedTableTest, EverySweepLocationIsStandardAndItsEntriesAreNot) {
  const std::string id = "{D1A2B3C4-0000-4000-8000-000000001A2B}";
  for (std::string_view location : kHookLocations) {
    const std::string key = "Software\\" + std::string(location);
    for (const auto& [root, prefix] :
         {std::pair{kCurrentUser, std::string()}, std::pair{kLocalMachine, std::string()},
          std::pair{kUsers, std::string(".DEFAULT\\")}}) {
      EXPECT_TRUE(IsProtectedKey(root, prefix + key)) << prefix << key;
      EXPECT_FALSE(IsProtectedKey(root, prefix + key + "\\" + id)) << prefix << key;
    }
  }
  for (std::string_view name : kClassKeyNames) {
    EXPECT_TRUE(IsProtectedKey(kClassesRoot, name)) << name;
    const std::string key = name.empty() ? id : std::string(name) + "\\" + id;
    EXPECT_FALSE(IsProtectedKey(kClassesRoot, key)) << key;
    EXPECT_FALSE(IsProtectedKey(kUsers, ".DEFAULT\\" + key)) << key;
  }
}

TEST(ProtectedTableTest, SystemProgramNamesAndLaunchers) {
  struct Case {
    std::string name;
    bool system;
    LauncherRule launcher;
  };
  const Case cases[] = {
      {"rundll32.exe", true, LauncherRule::kUpToComma},
      {"RUNDLL32.EXE", true, LauncherRule::kUpToComma},
      {"rundll32", false, LauncherRule::kUpToComma},  // the shell adds the extension
      {"rundll32.exe. .", true, LauncherRule::kUpToComma},
      {"regsvr32.exe", true, LauncherRule::kFirstArgument},
      {"cmd.exe", true, LauncherRule::kCommand},
      {"cmd", false, LauncherRule::kCommand},
      {"command.com", true, LauncherRule::kCommand},
      {"wscript.exe", true, LauncherRule::kFirstArgument},
      {"cscript.exe", true, LauncherRule::kFirstArgument},
      {"mshta.exe", true, LauncherRule::kFirstArgument},
      {"powershell.exe", true, LauncherRule::kScriptFile},
      {"explorer.exe", true, LauncherRule::kNone},
      {"svchost.exe", true, LauncherRule::kNone},
      {"kernel32.dll", true, LauncherRule::kNone},
      {"hosts", true, LauncherRule::kNone},
      {"explorer", false, LauncherRule::kNone},  // no launcher: no extension added
      {"rundll32.dll", false, LauncherRule::kNone},
      {"evil.exe", false, LauncherRule::kNone},
      {"", false, LauncherRule::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSystemProgramName(c.name), c.system) << c.name;
    EXPECT_EQ(LauncherRuleFor(c.name), c.launcher) << c.name;
  }
}

TEST(ProtectedTableTest, MasksThatReachTheSystemsPrograms) {
  struct Case {
    std::string mask;
    bool reaches;
  };
  const Case cases[] = {
      {"*.dll", true},
      {"*.EXE", true},
      {"*", true},
      {"*.*", true},
      {"hosts.*", true},  // also lists "hosts" itself
      {"k*32.dll", true},
      {"kernel3?.dll", true},
      {"kernel32?.dll", true},  // "?" may match nothing
      {"rundll32.exe", true},
      {"extb*.ocx", false},
      {"evil*.dll", false},
      {"vyr_sample_?.exe", false},
      {"", false},
      // A long mask costs no more than a short one, and one with more plain
      // characters than any name matches none.
      {std::string(100000, '*') + ".dll", true},
      {std::string(100000, '?') + ".zz", false},
      {std::string(100000, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskMatchesSystemProgram(c.mask), c.reaches) << c.mask.substr(0, 40);
  }
}

}  // namespace
}  // namespace vyr
