// Well-known folder numbers against the folders of the Wine prefix. The
// expected paths are worked out here from the system's own answers and the
// prefix's English folder names, not through the engine's helpers.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"

namespace vyr {
namespace {

// Checks which path each folder number gives for the NT family and for the others, then the
// helpers that cut paths into parts. The fixture's Resolve sets the family in the engine's shared
// state before each lookup, and TearDown puts the old one back. Tests that change TMP, TEMP or
// USERPROFILE do so through scoped objects, so the environment is restored even when an assertion
// leaves the test early. Expected paths come from Windows calls, environment variables and literal
// names, and the path helper tests at the end need none of this state.
std::optional<std::string> GetVariable(const char* name) {
  // An environment variable holds at most 32,767 characters including its end, so one call is
  // enough and no retry with a larger buffer is needed.
  std::string buffer(32768, '\0');
  const DWORD n = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length of 0 can mean unset or empty, and only the error code tells them apart. The
  // difference matters to ScopedVariable, which removes the variable in one case and sets it to an
  // empty text in the other.
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  buffer.resize(n);
  return buffer;
}

// Sets (or with nullopt removes) an environment variable for one test and
// puts the old value back afterwards.
class ScopedVariable {
 public:
  // The old value is read in the initializer list, before the body overwrites it. The name is kept
  // as a pointer, so it must outlive the object; the callers here pass literals.
  ScopedVariable(const char* name, const std::optional<std::string>& value)
      : name_(name), old_(GetVariable(name)) {
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The temporary folder is taken from TMP first, then TEMP: both are set.
class ScopedTemp {
 public:
  explicit ScopedTemp(const std::string& folder) : tmp_("TMP", folder), temp_("TEMP", folder) {}

 private:
  ScopedVariable tmp_;
  ScopedVariable temp_;
};

// FALSE asks for the path without creating the folder. A failed lookup gives an empty text.
std::string Csidl(int csidl) {
  char buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

// The buffer starts zeroed, so a failed call comes back as an empty text.
std::string WindowsDir() {
  char buffer[MAX_PATH] = {};
  GetWindowsDirectoryA(buffer, MAX_PATH);
  return buffer;
}

std::string SystemDir() {
  char buffer[MAX_PATH] = {};
  GetSystemDirectoryA(buffer, MAX_PATH);
  return buffer;
}

// Gives the temporary folder in long form without its final backslash: "C:\Temp\" becomes
// "C:\Temp". GetLongPathNameA fails for a folder that doesn't exist, which leaves the zeroed
// buffer and so an empty result.
std::string LongTemp() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string shortForm = temp;
  if (shortForm.empty()) return {};
  shortForm.pop_back();
  char buffer[MAX_PATH] = {};
  GetLongPathNameA(shortForm.c_str(), buffer, MAX_PATH);
  return buffer;
}

// 64-bit Windows: this is the 64-bit build, or a 32-bit one under WOW64.
bool OnWindows64() {
#ifdef _WIN64
  return true;
#else
  // A failed query counts as 32-bit Windows.
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

// The family lives in the engine's shared state, so without the save and restore a test would pass
// its last family on to the next one.
class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override { savedFamily_ = Engine().ntFamily; }
  void TearDown() override { Engine().ntFamily = savedFamily_; }

  // The family stays set after the call. Each lookup therefore names its own instead of relying on
  // an earlier one.
  static std::string Resolve(uint32_t number, int family) {
    Engine().ntFamily = family;
    return ResolveLocation(number);
  }

 private:
  int32_t savedFamily_ = 0;
};

TEST_F(LocationTest, EveryNumberInBothFamilies) {
  const std::optional<std::string> profile = GetVariable("USERPROFILE");
  ASSERT_TRUE(profile && !profile->empty());
  const std::string root = profile->substr(0, profile->rfind('\\'));
  const std::string allUsers = root + "\\All Users\\";
  const std::string windows = WindowsDir();
  const std::string temp = LongTemp();

  // The all-users rows take the trailing components of the user's folders;
  // the prefix has them under these names.
  struct Tail {
    int csidl;
    const char* tail;
  };
  // The expected all-users rows below are built from these English names. If the prefix used
  // others, this check would say so directly.
  for (const Tail& t :
       {Tail{CSIDL_DESKTOPDIRECTORY, "\\Desktop"}, Tail{CSIDL_FAVORITES, "\\Favorites"},
        Tail{CSIDL_PROGRAMS, "\\Start Menu\\Programs"}, Tail{CSIDL_STARTMENU, "\\Start Menu"},
        Tail{CSIDL_STARTUP, "\\Start Menu\\Programs\\StartUp"}}) {
    EXPECT_TRUE(EndsWithNoCase(Csidl(t.csidl), t.tail)) << Csidl(t.csidl);
  }
  // An empty answer here could equal an empty answer from the engine, and the row would pass
  // without proving anything.
  for (int csidl : {CSIDL_APPDATA, CSIDL_PERSONAL, CSIDL_COOKIES, CSIDL_INTERNET_CACHE,
                    CSIDL_SENDTO, CSIDL_RECENT}) {
    EXPECT_FALSE(Csidl(csidl).empty()) << csidl;
  }
  ASSERT_FALSE(temp.empty());
  // The drive letter is taken from the first character, and the shortest full form, "C:\", has
  // three.
  ASSERT_GE(windows.size(), 3u);

  const std::string appData = Csidl(CSIDL_APPDATA);
  const std::string drive = windows.substr(0, 1);
  const std::string programFilesX86 = OnWindows64() ? drive + ":\\Program Files (x86)" : "";
  const std::string publicProfile = GetVariable("PUBLIC").value_or("");
  // Here nt is the path expected for family 1, and other the one for families 0 and 2.
  struct Case {
    uint32_t number;
    std::string nt;
    std::string other;
  };
  // Only rows 1 to 8 and 13 differ between the families: NT builds them from the profile variable,
  // the others take the user's own folders, or the temporary folder for row 8. The rows from 34 up
  // expect an empty path for unknown numbers, up to the largest 32-bit value, where a signed
  // comparison would go wrong.
  const std::vector<Case> cases = {
      {0, appData, appData},
      {1, allUsers + "Application Data", appData},
      {2, allUsers + "Desktop", Csidl(CSIDL_DESKTOPDIRECTORY)},
      {3, allUsers + "Documents", Csidl(CSIDL_PERSONAL)},
      {4, allUsers + "Favorites", Csidl(CSIDL_FAVORITES)},
      {5, allUsers + "Start Menu\\Programs", Csidl(CSIDL_PROGRAMS)},
      {6, allUsers + "Start Menu", Csidl(CSIDL_STARTMENU)},
      {7, allUsers + "Start Menu\\Programs\\StartUp", Csidl(CSIDL_STARTUP)},
      {8, allUsers + "Templates", temp},
      {9, Csidl(CSIDL_COOKIES), Csidl(CSIDL_COOKIES)},
      {10, Csidl(CSIDL_DESKTOPDIRECTORY), Csidl(CSIDL_DESKTOPDIRECTORY)},
      {11, Csidl(CSIDL_FAVORITES), Csidl(CSIDL_FAVORITES)},
      {12, Csidl(CSIDL_INTERNET_CACHE), Csidl(CSIDL_INTERNET_CACHE)},
      {13, *profile + "\\Local Settings\\Application Data", appData},
      {14, windows + "\\Downloaded Program Files", windows + "\\Downloaded Program Files"},
      {15, Csidl(CSIDL_PERSONAL), Csidl(CSIDL_PERSONAL)},
      {16, drive + ":\\Program Files", drive + ":\\Program Files"},
      {17, drive + ":\\Program Files\\Common Files", drive + ":\\Program Files\\Common Files"},
      {18, Csidl(CSIDL_PROGRAMS), Csidl(CSIDL_PROGRAMS)},
      {19, drive + ":", drive + ":"},
      {20, Csidl(CSIDL_SENDTO), Csidl(CSIDL_SENDTO)},
      {21, Csidl(CSIDL_STARTMENU), Csidl(CSIDL_STARTMENU)},
      {22, Csidl(CSIDL_STARTUP), Csidl(CSIDL_STARTUP)},
      {23, SystemDir(), SystemDir()},
      {24, windows + "\\Temp", windows + "\\Temp"},
      {25, temp, temp},
      {26, windows, windows},
      {27, appData + "\\Microsoft\\Internet Explorer\\Quick Launch",
       appData + "\\Microsoft\\Internet Explorer\\Quick Launch"},
      {28, *profile, *profile},
      {29, Csidl(CSIDL_RECENT), Csidl(CSIDL_RECENT)},
      {30, Csidl(CSIDL_LOCAL_APPDATA), Csidl(CSIDL_LOCAL_APPDATA)},
      {31, Csidl(CSIDL_COMMON_APPDATA), Csidl(CSIDL_COMMON_APPDATA)},
      {32, programFilesX86, programFilesX86},
      {33, publicProfile, publicProfile},
      {34, "", ""},
      {99, "", ""},
      {1000, "", ""},
      {0xFFFFFFFFu, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.number, 1), c.nt) << "NT family, number " << c.number;
    // Every family value other than 1 is "not NT".
    EXPECT_EQ(Resolve(c.number, 0), c.other) << "other family, number " << c.number;
    // Family 2 catches a test for "not zero", which 0 and 1 alone would let through.
    EXPECT_EQ(Resolve(c.number, 2), c.other) << "family 2, number " << c.number;
  }
}

// Compares with literal paths, so a mistake shared by the engine and the expectations worked out
// above would still show. Case is ignored where the system supplies the spelling.
TEST_F(LocationTest, FixedFactsOfThePrefix) {
  EXPECT_EQ(Resolve(19, 1), "C:");
  EXPECT_EQ(Resolve(16, 1), "C:\\Program Files");
  EXPECT_EQ(Resolve(17, 0), "C:\\Program Files\\Common Files");
  EXPECT_TRUE(EqualsNoCase(Resolve(26, 1), "C:\\windows"));
  EXPECT_TRUE(EqualsNoCase(Resolve(23, 1), "C:\\windows\\system32"));
  EXPECT_TRUE(EqualsNoCase(Resolve(14, 0), "C:\\windows\\Downloaded Program Files"));
  // The folders of today's Windows, as the prefix has them. Location 13 is
  // not the local application data: the prefix has no "Local Settings".
  const std::string profile = GetVariable("USERPROFILE").value_or("");
  EXPECT_TRUE(EqualsNoCase(Resolve(30, 1), profile + "\\AppData\\Local")) << Resolve(30, 1);
  EXPECT_FALSE(EqualsNoCase(Resolve(13, 1), Resolve(30, 1)));
  EXPECT_FALSE(platform::IsDirectory(Resolve(13, 1))) << Resolve(13, 1);
  EXPECT_TRUE(EqualsNoCase(Resolve(31, 1), "C:\\ProgramData")) << Resolve(31, 1);
  EXPECT_EQ(Resolve(32, 1), OnWindows64() ? "C:\\Program Files (x86)" : "");
  EXPECT_TRUE(EqualsNoCase(Resolve(33, 1), "C:\\users\\Public")) << Resolve(33, 1);
  for (uint32_t n : {30u, 31u, 32u, 33u}) {
    const std::string path = Resolve(n, 1);
    // Row 32 is empty on 32-bit Windows, so only a path that was given has to exist.
    if (!path.empty()) {
      EXPECT_TRUE(platform::IsDirectory(path)) << n << " " << path;
    }
  }
  for (uint32_t n = 0; n < kLocationCount; ++n) {
    for (int family : {0, 1}) {
      const std::string path = Resolve(n, family);
      // This is the one number that may be empty here, and only on 32-bit Windows.
      if (n == kProgramFilesX86 && !OnWindows64()) continue;
      EXPECT_FALSE(path.empty()) << n << " " << family;
      // EXPECT_FALSE doesn't stop the test, and back() on an empty string is undefined.
      if (!path.empty()) {
        EXPECT_NE(path.back(), '\\') << n << " " << family;
      }
    }
  }
}

TEST_F(LocationTest, TempFolderInShortFormComesBackLong) {
  char base[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
  const std::string longName = std::string(base) + "vyr location long folder name";
  // A folder left by an interrupted run is accepted.
  ASSERT_TRUE(CreateDirectoryA(longName.c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  // Removes the folder on every way out, including a failed assertion or the skip. It refers to
  // longName, which is declared earlier and so is destroyed later.
  struct Remove {
    const std::string& path;
    ~Remove() { RemoveDirectoryA(path.c_str()); }
  } remove{longName};

  char shortName[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(longName.c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  // A result of MAX_PATH or more is the size needed, not a length, and means the buffer was not
  // filled.
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  // A volume without 8.3 names returns the long path unchanged, which would leave nothing to
  // expand.
  if (EqualsNoCase(shortName, longName)) GTEST_SKIP() << "no 8.3 name for " << longName;

  ScopedTemp temp(std::string(shortName) + "\\");
  for (int family : {0, 1}) {
    EXPECT_TRUE(EqualsNoCase(Resolve(25, family), longName)) << Resolve(25, family);
  }
  // Outside the NT family, row 8 is the temporary folder too and needs the same expansion.
  EXPECT_TRUE(EqualsNoCase(Resolve(8, 0), longName));
}

TEST_F(LocationTest, TempFolderThatCannotBeFoundIsEmpty) {
  char base[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
  const std::string missing = std::string(base) + "vyr-no-such-folder\\";
  // Longer than the 1024-byte buffer the temporary folder is read into.
  const std::string tooLong = "C:\\" + std::string(1100, 'a') + "\\";
  // The two fail at different steps: the first path can be read but has no folder to expand, while
  // the second, at 1,104 characters, doesn't fit when read.
  for (const std::string& folder : {missing, tooLong}) {
    ScopedTemp temp(folder);
    EXPECT_EQ(Resolve(25, 1), "") << folder.size();
    EXPECT_EQ(Resolve(8, 0), "") << folder.size();
    // The NT family's row 8 is the all-users templates folder, not the temp path.
    EXPECT_TRUE(EndsWithNoCase(Resolve(8, 1), "\\All Users\\Templates")) << Resolve(8, 1);
  }
}

TEST_F(LocationTest, ProfileVariableShapesTheProfileRows) {
  // Read before USERPROFILE changes, so the expectation comes from the untouched environment.
  const std::string appData = Csidl(CSIDL_APPDATA);
  // Lengths around the 1024-byte buffer: 1023 bytes fit, 1024 do not.
  const std::string fits = "C:\\" + std::string(1020, 'p');
  const std::string overflows = fits + "p";
  // Fits, but its root plus "\All Users\Desktop" is 1021 bytes and its root
  // plus "\All Users\Start Menu\Programs" is 1033.
  const std::string longRoot = "C:\\" + std::string(1000, 'p');
  const std::string longProfile = longRoot + "\\user";
  struct Case {
    std::optional<std::string> value;
    std::string allUsers;  // prefix of rows 1 to 8 (NT family); empty: those rows are empty
    std::string row1;      // all-users application data
    std::string row13;     // local application data
    std::string row28;     // the profile itself
  };
  // A path that doesn't fit becomes empty, not cut short. For the value of 1,023 characters the
  // profile row survives, row 13 overflows, and the all-users rows stay short because their root
  // is just "C:".
  const Case cases[] = {
      // Unset: the variable stays unexpanded and names no folder.
      {std::nullopt, "", "", "", ""},
      {std::string(), "", "", "", ""},
      // No backslash: a profile, but no folder holding the profiles.
      {std::string("profile"), "", "", "profile\\Local Settings\\Application Data", "profile"},
      {std::string("D:\\Profiles\\someone"), "D:\\Profiles\\All Users\\",
       "D:\\Profiles\\All Users\\Application Data",
       "D:\\Profiles\\someone\\Local Settings\\Application Data", "D:\\Profiles\\someone"},
      {fits, "C:\\All Users\\", "C:\\All Users\\Application Data", "", fits},
      {overflows, "", "", "", ""},
      {longProfile, longRoot + "\\All Users\\", "", "", longProfile},
  };
  for (const Case& c : cases) {
    // Lives for one pass, so each row starts from the real value again.
    ScopedVariable variable("USERPROFILE", c.value);
    const std::string label = c.value ? c.value->substr(0, 40) : "(unset)";
    EXPECT_EQ(Resolve(1, 1), c.row1) << label;
    EXPECT_EQ(Resolve(13, 1), c.row13) << label;
    EXPECT_EQ(Resolve(28, 1), c.row28) << label;
    EXPECT_EQ(Resolve(28, 0), c.row28) << label;
    // Only the prefix is checked, since some rows may be empty for length. With longProfile, row 3
    // comes to 1,023 characters and row 6 to 1,024.
    for (uint32_t n = 2; n <= 8; ++n) {
      const std::string path = Resolve(n, 1);
      EXPECT_LE(path.size(), location::kMaxText) << label << " number " << n;
      if (c.allUsers.empty()) {
        EXPECT_EQ(path, "") << label << " number " << n;
      } else if (!path.empty()) {
        EXPECT_TRUE(StartsWithNoCase(path, c.allUsers)) << label << " number " << n;
      }
    }
    // The other platforms take these rows from the special folders.
    EXPECT_EQ(Resolve(13, 0), appData) << label;
    EXPECT_EQ(Resolve(1, 0), appData) << label;
  }
  ScopedVariable variable("USERPROFILE", longProfile);
  // Two exact results from one root: row 2 fits with 1,021 characters and is returned whole, while
  // row 5 would need 1,033 and is empty.
  EXPECT_EQ(Resolve(2, 1), longRoot + "\\All Users\\Desktop");
  EXPECT_EQ(Resolve(5, 1), "");
}

// A drive is a single letter followed by a colon and a backslash, returned in the case it came in.
// "C:" lacks the backslash, "1:\windows" has no letter and a network path has no drive, so each
// gives an empty text.
TEST(LocationPartsTest, DrivePart) {
  struct Case {
    const char* windows;
    const char* drive;
  };
  const Case cases[] = {
      {"C:\\windows", "C"}, {"d:\\WINNT", "d"}, {"D:\\os\\windows", "D"}, {"C:\\", "C"},
      {"C:", ""},           {"windows", ""},    {"\\windows", ""},        {"\\\\srv\\w", ""},
      {"1:\\windows", ""},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(location::DrivePart(c.windows), c.drive) << c.windows;
}

// Takes count parts from the end, in path order. Missing parts are filled with empty texts at the
// front, so the result has count entries: "C:\x" with 3 gives "", "C:", "x". A final backslash
// yields an empty last part, and a count of zero or less an empty list.
TEST(LocationPartsTest, LastParts) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* path;
    int count;
    Parts parts;
  };
  const Case cases[] = {
      {"C:\\u\\Start Menu\\Programs", 2, {"Start Menu", "Programs"}},
      {"C:\\u\\Start Menu\\Programs\\StartUp", 3, {"Start Menu", "Programs", "StartUp"}},
      {"C:\\u\\Desktop", 1, {"Desktop"}},
      {"C:\\u\\", 1, {""}},
      {"C:\\x", 3, {"", "C:", "x"}},
      {"x", 2, {"", "x"}},
      {"", 3, {"", "", ""}},
      {"a\\b", 0, {}},
      {"a\\b", -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location::LastParts(c.path, c.count), c.parts) << c.path << " " << c.count;
  }
}

// Cuts at the last backslash, which is dropped, so "C:\" gives "C:". Without a backslash the
// result is empty, not the whole text; that is why the profile "profile" above leaves the
// all-users rows empty.
TEST(LocationPartsTest, ProfilesRoot) {
  EXPECT_EQ(location::ProfilesRoot("C:\\users\\root"), "C:\\users");
  EXPECT_EQ(location::ProfilesRoot("C:\\Documents and Settings\\x"), "C:\\Documents and Settings");
  EXPECT_EQ(location::ProfilesRoot("C:\\"), "C:");
  EXPECT_EQ(location::ProfilesRoot("root"), "");
  EXPECT_EQ(location::ProfilesRoot(""), "");
}

}  // namespace
}  // namespace vyr
