// The reference sweep against the registry of the Wine prefix. Each case plants
// an entry naming its file in every place the sweep knows (startup table,
// the three MUICache keys, App Paths, ModuleUsage, SharedDLLs) and checks that
// exactly the places its path qualifies for are found, in sweep order. All
// names planted carry a "vyrsweep" tag; only what the test created is removed.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/reference_sweep.h"

namespace vyr {
namespace {

// The numeric values of the predefined Windows handles for HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE
// and HKEY_USERS. Recorded items carry their root as such a number, and win::RootKey turns it into
// a handle for registry calls.
constexpr uint32_t kHkcu = 0x80000001u;
constexpr uint32_t kHklm = 0x80000002u;
constexpr uint32_t kHku = 0x80000003u;

const std::string kMuiCache = "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";
const std::string kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::string kModuleUsage = "Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage";
const std::string kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A user key name shaped like the ones the scan driver finds under HKEY_USERS,
// but one no real account has. While it exists the scan driver would take it
// for the current user, hence the hkey_users lock this program runs under.
const std::string kUserSid = "S-1-5-21-1111111111-2222222222-3333333333-1001";

// Data of each planted MUICache value. It comes back in the item's valueData and in its display
// line, so both are compared with this text.
constexpr const char* kMuiData = "Vyr sweep test";

// Any root other than the first two reads as HKU, which is enough because the tests plant under
// these three roots only.
std::string RootText(uint32_t root) {
  return root == kHkcu ? "HKCU" : root == kHklm ? "HKLM" : "HKU";
}

// A registry key name cannot contain a backslash, so ModuleUsage names a file with forward
// slashes: C:\VyrSweep\Names\x.dll becomes the single key name C:/VyrSweep/Names/x.dll.
std::string Slashed(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::string DownloadedFolder() {
  return ResolveLocation(14);
}

// The places the sweep looks in, in its order.
enum Step : unsigned {
  // One bit per place, so a case states its expected places as one mask. PlantEverywhere lists its
  // entries in this same order, and filtering that list by the mask gives the expected items in
  // sweep order.
  kStartup = 1u << 0,
  kMuiUser = 1u << 1,
  kMuiDefault = 1u << 2,
  kMuiSid = 1u << 3,
  kAppUser = 1u << 4,
  kAppMachine = 1u << 5,
  kModule = 1u << 6,
  kModuleConflict = 1u << 7,
  kShared = 1u << 8,
  kSharedConflict = 1u << 9,
};
// The groups that qualify together: kMui is 2 + 4 + 8 = 14, and kComponent is 64 + 128 + 256 + 512
// = 960. A plain .dll expects kMui | kComponent, which is seven places.
constexpr unsigned kMui = kMuiUser | kMuiDefault | kMuiSid;
constexpr unsigned kComponent = kModule | kModuleConflict | kShared | kSharedConflict;

// What one RegistryItem must hold. valueName and valueData stay empty where the key itself is the
// evidence, as for App Paths and ModuleUsage.
struct Expected {
  uint32_t root;
  std::string keyPath;
  std::string valueName;
  std::string valueData;
  std::string displayLine;
};

struct Places {
  std::string path;
  std::string fileName;
  std::string conflictPath;
};

// Splits after the last backslash and puts CONFLICT.1 between folder and name:
// C:\VyrSweep\Names\x.dll gives x.dll and C:\VyrSweep\Names\CONFLICT.1\x.dll. Without a backslash
// the start is 0, so vyrsweep_bare.dll is its own file name and its conflict path is
// CONFLICT.1\vyrsweep_bare.dll.
Places Derive(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return {path, path.substr(start), path.substr(0, start) + "CONFLICT.1\\" + path.substr(start)};
}

class SweepFixture : public ::testing::Test {
 protected:
  // The tests compare the evidence text and counter with exact values, so both must start empty
  // and zero. The user key name starts empty too; a test that wants the per-user MUICache place
  // sets it after planting.
  void SetUp() override {
    ResetState();
    Engine().referenceText.clear();
    Engine().userKeyName.clear();
    Engine().evidenceCounter = 0;
  }

  // Runs after a failed assertion as well, so a half-finished planting is also undone. Values are
  // deleted one by one because their key may have existed before the test; created keys follow,
  // newest first, so a key below another created key goes before its parent.
  void TearDown() override {
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
      const auto& [root, key, name] = *it;
      SHDeleteValueA(win::RootKey(root), key.c_str(), name.c_str());
    }
    for (auto it = createdKeys_.rbegin(); it != createdKeys_.rend(); ++it)
      SHDeleteKeyA(win::RootKey(it->first), it->second.c_str());
    ResetState();
    Engine().referenceText.clear();
    Engine().userKeyName.clear();
  }

  // Creates root\path. The topmost key that did not exist yet is remembered,
  // and removed with everything below it in TearDown; keys that were there
  // before stay.
  void MakeKey(uint32_t root, const std::string& path) {
    HKEY base = win::RootKey(root);
    std::size_t end = 0;
    // Tries ever longer prefixes of the path, the last being the whole path once find returns
    // npos. If Software\Microsoft\Windows exists but ShellNoRoam below it does not, the loop stops
    // at Software\Microsoft\Windows\ShellNoRoam. If every prefix opens, nothing is created or
    // remembered.
    while (end != std::string::npos) {
      end = path.find('\\', end + 1);
      const std::string prefix = path.substr(0, end);
      if (!win::OpenKey(base, prefix)) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Creates the full path, not just the missing prefix; RegCreateKeyExA makes the keys in
        // between itself.
        const LONG r = RegCreateKeyExA(base, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                       &key, &disposition);
        ASSERT_EQ(r, ERROR_SUCCESS) << RootText(root) << "\\" << path;
        RegCloseKey(key);
        // The prefix is stored rather than the path, since SHDeleteKeyA removes a key with its
        // subkeys. Storing the path would leave the created parents behind.
        createdKeys_.push_back({root, prefix});
        return;
      }
    }
  }

  // A key planted for the test: its own name is always new.
  void PlantKey(uint32_t root, const std::string& path) {
    // Refuses a key that is already there, so that the test neither changes it nor mixes its
    // contents with planted ones. The assertion leaves only this helper, which is why the tests
    // check HasFatalFailure after planting.
    ASSERT_FALSE(win::OpenKey(win::RootKey(root), path)) << path << " already exists";
    MakeKey(root, path);
  }

  void PlantValue(uint32_t root, const std::string& key, const std::string& name, DWORD type,
                  const std::vector<BYTE>& data) {
    MakeKey(root, key);
    const win::UniqueKey opened = win::OpenKey(win::RootKey(root), key);
    ASSERT_TRUE(opened) << key;
    // A successful query means the value exists. Overwriting it would lose its data, and TearDown
    // would then delete it.
    ASSERT_NE(RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << name << " already exists";
    ASSERT_EQ(RegSetValueExA(opened.get(), name.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
    // Noted only after the write succeeded, so TearDown never deletes a value this fixture did not
    // set.
    values_.push_back({root, key, name});
  }
  void PlantSz(uint32_t root, const std::string& key, const std::string& name,
               const std::string& text) {
    std::vector<BYTE> bytes(text.begin(), text.end());
    // REG_SZ data is stored with its terminating null, which counts in the size passed on.
    bytes.push_back(0);
    PlantValue(root, key, name, REG_SZ, bytes);
  }
  void PlantDword(uint32_t root, const std::string& key, const std::string& name, DWORD v) {
    // A REG_DWORD is stored low byte first: 1 becomes 01 00 00 00. The sweep is expected to report
    // it as the decimal text "1".
    PlantValue(root, key, name, REG_DWORD,
               {BYTE(v & 0xFF), BYTE((v >> 8) & 0xFF), BYTE((v >> 16) & 0xFF), BYTE(v >> 24)});
  }

  // An entry naming the file in every place, and what the sweep records for
  // each, keyed by step.
  std::vector<std::pair<Step, Expected>> PlantEverywhere(const std::string& path) {
    const Places p = Derive(path);
    std::vector<std::pair<Step, Expected>> all;
    // A MUICache entry has the full path as its value name, so the sweep must match the name and
    // not the data.
    auto mui = [&](Step step, uint32_t root, const std::string& key) {
      PlantSz(root, key, path, kMuiData);
      all.push_back({step,
                     {root, key, path, kMuiData,
                      RootText(root) + "\\" + key + " \"" + path + " = " + kMuiData + "\"\r\n"}});
    };
    // Expects an item for the key alone: no value name or data, and a display line without the
    // quoted part.
    auto keyItself = [&](Step step, uint32_t root, const std::string& key) {
      all.push_back({step, {root, key, "", "", RootText(root) + "\\" + key + "\r\n"}});
    };
    // SharedDLLs keeps a number under the file's path as value name, and both go into the expected
    // display line.
    auto shared = [&](Step step, const std::string& name) {
      PlantDword(kHklm, kSharedDlls, name, 1);
      all.push_back(
          {step,
           {kHklm, kSharedDlls, name, "1", "HKLM\\" + kSharedDlls + " \"" + name + " = 1\"\r\n"}});
    };

    // The startup entry goes into the engine's table in memory, not into the registry. Its command
    // wraps the path in quotes and adds an argument, so comparing the whole command with the path
    // would not find it.
    const std::string command = "\"" + path + "\" /background";
    Engine().startupTable.push_back({kHkcu, kRun, "VyrSweepStartup", command});
    all.push_back({kStartup,
                   {kHkcu, kRun, "VyrSweepStartup", command,
                    "HKCU\\" + kRun + " \"VyrSweepStartup = " + command + "\"\r\n"}});

    mui(kMuiUser, kHkcu, kMuiCache);
    mui(kMuiDefault, kHku, ".DEFAULT\\" + kMuiCache);
    // The made-up user key is planted in every case, also where userKeyName stays empty. The
    // NoUserKey case thus shows that the sweep skips an entry that is really there.
    MakeKey(kHku, kUserSid);
    mui(kMuiSid, kHku, kUserSid + "\\" + kMuiCache);

    // App Paths keys are named by the file name alone, and the path is in the default value,
    // written under the empty name. That value needs no note in values_, because PlantKey
    // guarantees a new key that is removed whole.
    for (const auto& [step, root] : {std::pair{kAppUser, kHkcu}, std::pair{kAppMachine, kHklm}}) {
      const std::string key = kAppPaths + "\\" + p.fileName;
      PlantKey(root, key);
      const win::UniqueKey opened = win::OpenKey(win::RootKey(root), key);
      // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
      // returning void.
      EXPECT_EQ(
          RegSetValueExA(opened.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>(path.size() + 1)),
          ERROR_SUCCESS);
      keyItself(step, root, key);
    }

    for (const auto& [step, which] :
         {std::pair{kModule, p.path}, std::pair{kModuleConflict, p.conflictPath}}) {
      const std::string key = kModuleUsage + "\\" + Slashed(which);
      PlantKey(kHklm, key);
      keyItself(step, kHklm, key);
    }

    shared(kShared, p.path);
    shared(kSharedConflict, p.conflictPath);
    return all;
  }

  static void ExpectItems(const Finding& finding, const std::vector<Expected>& expected) {
    // Must be fatal: the loop below advances the item iterator without checking for its end.
    ASSERT_EQ(finding.registryItems.size(), expected.size());
    auto it = finding.registryItems.begin();
    for (const Expected& e : expected) {
      const RegistryItem& item = **it++;
      SCOPED_TRACE(e.displayLine);
      EXPECT_EQ(item.owner, finding.Owner());
      EXPECT_EQ(item.root, e.root);
      EXPECT_EQ(item.keyPath, e.keyPath);
      EXPECT_EQ(item.valueName, e.valueName);
      EXPECT_EQ(item.valueData, e.valueData);
      EXPECT_TRUE(item.replacement.empty());
      EXPECT_EQ(item.displayLine, e.displayLine);
    }
  }

  std::vector<std::tuple<uint32_t, std::string, std::string>> values_;
  std::vector<std::pair<uint32_t, std::string>> createdKeys_;
};

// Where a case's file lies.
enum class Folder { kPlain, kDownloaded, kDownloadedUpper, kNone };

// One file and what the sweep should find for it. userKey decides whether the engine is told the
// user key name; steps is the mask of places expected.
struct SweepCase {
  const char* label;
  Folder folder;
  const char* fileName;
  bool userKey;
  unsigned steps;
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.label;
}

// Builds only a name: the fixture writes no file there. The label gives plain cases separate
// folders, as in C:\VyrSweep\Exe\vyrsweep_exe.exe, while kNone leaves the bare file name.
std::string CasePath(const SweepCase& c) {
  switch (c.folder) {
    case Folder::kPlain:
      return std::string("C:\\VyrSweep\\") + c.label + "\\" + c.fileName;
    case Folder::kDownloaded:
      return ToLower(DownloadedFolder()) + "\\" + c.fileName;
    case Folder::kDownloadedUpper:
      return ToUpper(DownloadedFolder()) + "\\" + c.fileName;
    case Folder::kNone:
      break;
  }
  return c.fileName;
}

class SweepPlacesTest : public SweepFixture, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SweepPlacesTest, FindsExactlyThePlacesThePathQualifiesFor) {
  const SweepCase& c = GetParam();
  // An unresolved folder would leave a path of just a backslash and the name, and the case would
  // no longer test the downloaded folder.
  if (c.folder != Folder::kPlain && c.folder != Folder::kNone) {
    ASSERT_FALSE(DownloadedFolder().empty());
  }
  const std::string path = CasePath(c);
  SCOPED_TRACE(path);

  // All ten places are planted whatever the case expects, so a place the sweep should skip would
  // show up as an extra item.
  const auto planted = PlantEverywhere(path);
  if (HasFatalFailure()) return;
  if (c.userKey) Engine().userKeyName = kUserSid;

  std::vector<Expected> expected;
  std::string lines = "earlier evidence\r\n";
  for (const auto& [step, item] : planted) {
    if (!(c.steps & step)) continue;
    expected.push_back(item);
    lines += item.displayLine;
  }

  // Text already present must survive, with the new lines appended after it. The counter starts at
  // 7 and must still be 7 afterwards, since the sweep does not count as a scan check.
  Engine().referenceText = "earlier evidence\r\n";
  Engine().scanCounter = 7;
  const auto finding = NewFinding("Vyr.Sweep");
  SweepReferences(*finding, path);

  ExpectItems(*finding, expected);
  EXPECT_EQ(Engine().referenceText, lines);
  EXPECT_EQ(Engine().evidenceCounter, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Engine().scanCounter.load(), 7);
  EXPECT_TRUE(finding->fileItems.empty());
  EXPECT_TRUE(finding->folderItems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceSweep, SweepPlacesTest,
    ::testing::Values(
        // Every place: startable, a component and an application path.
        SweepCase{"Exe", Folder::kPlain, "vyrsweep_exe.exe", true,
                  kStartup | kMui | kAppUser | kAppMachine | kComponent},
        SweepCase{"Dll", Folder::kPlain, "vyrsweep_dll.dll", true, kMui | kComponent},
        // The extension is compared in lower case.
        SweepCase{"DllUpper", Folder::kPlain, "VYRSWEEP_DLLUP.DLL", true, kMui | kComponent},
        SweepCase{"Ocx", Folder::kPlain, "vyrsweep_ocx.ocx", true, kMui | kComponent},
        SweepCase{"Reg", Folder::kPlain, "vyrsweep_reg.reg", true, kStartup | kMui},
        SweepCase{"Bat", Folder::kPlain, "vyrsweep_bat.bat", true, kStartup | kMui},
        SweepCase{"Com", Folder::kPlain, "vyrsweep_com.com", true, kStartup | kMui},
        SweepCase{"Txt", Folder::kPlain, "vyrsweep_txt.txt", true, kMui},
        SweepCase{"NoUserKey", Folder::kPlain, "vyrsweep_nouser.dll", false,
                  kMuiUser | kMuiDefault | kComponent},
        // Conflict path "CONFLICT.1\" + the whole path.
        SweepCase{"NoBackslash", Folder::kNone, "vyrsweep_bare.dll", true, kMui | kComponent},
        SweepCase{"ShortPath", Folder::kNone, "vs~", true, kMui},
        // The downloaded-controls folder makes any file a component, but only
        // when the folder part is spelled in lower case; the name may be any.
        SweepCase{"Downloaded", Folder::kDownloaded, "vyrsweep_dl.xyz", true, kMui | kComponent},
        SweepCase{"DownloadedNameUpper", Folder::kDownloaded, "VYRSWEEP_DLNAME.XYZ", true,
                  kMui | kComponent},
        SweepCase{"DownloadedFolderUpper", Folder::kDownloadedUpper, "vyrsweep_dlup.xyz", true,
                  kMui},
        // A startable component from the downloaded folder is still no .exe.
        SweepCase{"DownloadedBat", Folder::kDownloaded, "vyrsweep_dlbat.bat", true,
                  kStartup | kMui | kComponent}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.label); });

using ReferenceSweepTest = SweepFixture;

// Spells the names out in full instead of taking them from Derive and Slashed, so a mistake in
// those helpers cannot hide one in the sweep.
TEST_F(ReferenceSweepTest, ModuleUsageAndSharedDllsNamesForAFileInAFolder) {
  const std::string path = "C:\\VyrSweep\\Names\\x.dll";
  PlantEverywhere(path);
  if (HasFatalFailure()) return;
  const auto finding = NewFinding("Vyr.Sweep");
  SweepReferences(*finding, path);

  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& item : finding->registryItems)
    if (item->keyPath.starts_with(kModuleUsage) || item->keyPath == kSharedDlls)
      found.push_back({item->keyPath, item->valueName});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {kModuleUsage + "\\C:/VyrSweep/Names/x.dll", ""},
      {kModuleUsage + "\\C:/VyrSweep/Names/CONFLICT.1/x.dll", ""},
      {kSharedDlls, "C:\\VyrSweep\\Names\\x.dll"},
      {kSharedDlls, "C:\\VyrSweep\\Names\\CONFLICT.1\\x.dll"},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(ReferenceSweepTest, EmptyPathChangesNothing) {
  // With an empty value name the probes would record the MUICache keys
  // themselves; the sweep must not get that far.
  PlantEverywhere("C:\\VyrSweep\\Empty\\vyrsweep_empty.exe");
  if (HasFatalFailure()) return;
  // Set so that the per-user place is open to the sweep too; only the empty path is left to hold
  // it back.
  Engine().userKeyName = kUserSid;
  Engine().referenceText = "kept\r\n";
  Engine().scanCounter = 3;
  const auto finding = NewFinding("Vyr.Sweep");
  SweepReferences(*finding, "");
  EXPECT_TRUE(finding->registryItems.empty());
  EXPECT_EQ(Engine().referenceText, "kept\r\n");
  EXPECT_EQ(Engine().evidenceCounter, 0);
  EXPECT_EQ(Engine().scanCounter.load(), 3);
}

TEST_F(ReferenceSweepTest, SecondFindingGetsNoItemForTheSameEntries) {
  const std::string path = "C:\\VyrSweep\\Twice\\vyrsweep_twice.dll";
  PlantEverywhere(path);
  if (HasFatalFailure()) return;
  Engine().userKeyName = kUserSid;

  const auto first = NewFinding("Vyr.First");
  SweepReferences(*first, path);
  // Three MUICache values, two ModuleUsage keys and two SharedDLLs values. A .dll gets neither the
  // startup entry nor the two App Paths keys.
  EXPECT_EQ(first->registryItems.size(), 7u);
  const std::string afterFirst = Engine().referenceText;
  const int32_t evidence = Engine().evidenceCounter;

  // The entries are still in the registry, but they were recorded for the first finding. Another
  // finding gets no item, and the shared text and counter do not grow.
  const auto second = NewFinding("Vyr.Second");
  SweepReferences(*second, path);
  EXPECT_TRUE(second->registryItems.empty());
  EXPECT_EQ(Engine().referenceText, afterFirst);
  EXPECT_EQ(Engine().evidenceCounter, evidence);
}

TEST_F(ReferenceSweepTest, StopFlagEndsTheSweepWithoutRecording) {
  const std::string path = "C:\\VyrSweep\\Stop\\vyrsweep_stop.exe";
  PlantEverywhere(path);
  if (HasFatalFailure()) return;
  Engine().userKeyName = kUserSid;
  // Raised before the sweep begins. An .exe with the user key set qualifies for all ten places, so
  // an empty result can only come from the flag.
  Engine().stopRequested = 1;
  const auto finding = NewFinding("Vyr.Sweep");
  SweepReferences(*finding, path);
  EXPECT_TRUE(finding->registryItems.empty());
  EXPECT_TRUE(Engine().referenceText.empty());
}

}  // namespace
}  // namespace vyr
