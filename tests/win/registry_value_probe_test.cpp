// The registry value probes against the registry and files of the Wine prefix.
// Every test plants its keys under Software\VyrTest\<test> (values under the
// real Run keys and the program file in the temporary folder carry the test's
// name) and removes them again.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/registered_path_probe.h"
#include "engine/probes/registry_value_probe.h"
#include "engine/probes/startup_table.h"
#include "engine/probes/value_file_probe.h"

namespace vyr {
namespace {

// Feeds planted registry values to the probes and checks what each leaves behind: the text
// returned, the items in the Finding, the evidence and scan counters, and Engine().runTargetText.
// The fixture plants keys, startup values and a real program file, and keeps lists of what
// TearDown must remove. The seen sets in Engine() are shared between calls and suppress anything
// met before, so a table row starts with NewCase. A Counters snapshot is then taken just before
// the probe, so that the differences belong to that call.
constexpr uint32_t kHkcu = 0x80000001u;
constexpr uint32_t kHklm = 0x80000002u;
// Values directly in Run, RunOnce and RunOnceEx are followed to the program they start.
// RunServices is here as the key that is not treated that way.
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const std::string kRunOnceEx = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
const std::string kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

HKEY Root(uint32_t root) {
  return win::RootKey(root);
}
// Display form of the two roots used here; any number other than HKCU would be shown as HKLM.
std::string RootText(uint32_t root) {
  return root == kHkcu ? "HKCU" : "HKLM";
}

// The NUL counts towards the stored size, which matters in the buffer test: 40959 characters make
// 40960 bytes.
std::vector<BYTE> SzBytes(const std::string& text) {
  std::vector<BYTE> b(text.begin(), text.end());
  b.push_back(0);
  return b;
}
// Lowest byte first, as the registry stores a REG_DWORD: 42 becomes 2A 00 00 00 in hexadecimal.
std::vector<BYTE> DwordBytes(DWORD v) {
  return {BYTE(v & 0xFF), BYTE((v >> 8) & 0xFF), BYTE((v >> 16) & 0xFF), BYTE(v >> 24)};
}

// The members copy the engine's counters when the object is made, and the Delta methods subtract
// those copies from the current values. Where the object is declared therefore decides what is
// measured.
struct Counters {
  int32_t evidence = Engine().evidenceCounter;
  int32_t scans = Engine().scanCounter.load();
  int32_t EvidenceDelta() const { return Engine().evidenceCounter - evidence; }
  int32_t ScanDelta() const { return Engine().scanCounter.load() - scans; }
};

// What a recorded item must hold. The owner is not listed because ExpectItems takes it from the
// Finding.
struct ExpectedItem {
  uint32_t root;
  std::string keyPath;
  std::string valueName;
  std::string valueData;
  std::string replacement;
  std::string displayLine;
};

// Items are compared in the order they were recorded. The size is asserted first because the loop
// advances the iterator without checking for the end.
void ExpectItems(const Finding& finding, const std::vector<ExpectedItem>& expected) {
  ASSERT_EQ(finding.registryItems.size(), expected.size());
  auto it = finding.registryItems.begin();
  for (const ExpectedItem& e : expected) {
    // Takes the current entry, advances the iterator, and dereferences twice, since the list holds
    // pointers to the items.
    const RegistryItem& item = **it++;
    SCOPED_TRACE(e.displayLine);
    EXPECT_EQ(item.owner, finding.Owner());
    EXPECT_EQ(item.root, e.root);
    EXPECT_EQ(item.keyPath, e.keyPath);
    EXPECT_EQ(item.valueName, e.valueName);
    EXPECT_EQ(item.valueData, e.valueData);
    EXPECT_EQ(item.replacement, e.replacement);
    EXPECT_EQ(item.displayLine, e.displayLine);
  }
}

// Checks owner and kind along the way, so callers just compare paths. It uses EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<std::string> FilePaths(const Finding& finding) {
  std::vector<std::string> paths;
  for (const auto& item : finding.fileItems) {
    EXPECT_EQ(item->owner, finding.Owner());
    EXPECT_EQ(item->kind, kFileOfThreat);
    paths.push_back(item->path);
  }
  return paths;
}

class RegistryValueProbeTest : public ::testing::Test {
 protected:
  // Resets the engine and removes leftovers of an aborted run first. base_ has to be set before
  // the deletion, which would otherwise be given an empty path.
  void SetUp() override {
    ResetState();
    Engine().startupTable.clear();
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = "Software\\VyrTest\\" + name_;
    runValue_ = "VyrTest_" + name_;
    for (uint32_t root : {kHkcu, kHklm}) SHDeleteKeyA(Root(root), base_.c_str());
    NewCase();
  }

  // Startup keys are shared with the rest of the prefix, so only the test's own values and subkeys
  // are deleted there. A value planted by several rows is listed several times, and the repeated
  // deletions simply find nothing.
  void TearDown() override {
    finding_.reset();
    for (uint32_t root : {kHkcu, kHklm}) SHDeleteKeyA(Root(root), base_.c_str());
    for (const auto& [root, key, name] : runValues_)
      SHDeleteValueA(Root(root), key.c_str(), name.c_str());
    for (const auto& [root, key] : runSubkeys_) SHDeleteKeyA(Root(root), key.c_str());
    // Has to follow the two loops above, as a key still holding the test's value is not empty. A
    // startup key the test created stays if something else has been put in it meanwhile.
    for (const auto& [root, key] : createdRunKeys_) SHDeleteEmptyKeyA(Root(root), key.c_str());
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    ResetState();
    Engine().startupTable.clear();
  }

  // A fresh Finding and empty seen sets, for the next row of a table.
  void NewCase() {
    // Without this, a row that meets a key or value of an earlier row again would get an empty
    // text and no item.
    Engine().seen.Clear();
    finding_ = NewFinding("Vyr.Test");
  }

  // Creates root\path; true when the key was new.
  bool MakeKey(uint32_t root, const std::string& path) {
    HKEY key = nullptr;
    // Starts at 0 so that a failed creation returns false and the key is not taken for one the
    // test made.
    DWORD disposition = 0;
    const LONG r = RegCreateKeyExA(Root(root), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key, &disposition);
    EXPECT_EQ(r, ERROR_SUCCESS) << path;
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    return disposition == REG_CREATED_NEW_KEY;
  }

  // Creates the key when needed. An empty name writes the default value, which the default-value
  // tests rely on.
  void SetValue(uint32_t root, const std::string& path, const std::string& name, DWORD type,
                const std::vector<BYTE>& data) {
    MakeKey(root, path);
    const win::UniqueKey key = win::OpenKey(Root(root), path);
    ASSERT_TRUE(key) << path;
    ASSERT_EQ(RegSetValueExA(key.get(), name.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
  }
  void SetSz(uint32_t root, const std::string& path, const std::string& name,
             const std::string& text) {
    SetValue(root, path, name, REG_SZ, SzBytes(text));
  }

  // The test's value under a real startup key (or a subkey of it); returns the
  // key path the value is in.
  std::string PlantRunValue(uint32_t root, const std::string& startupKey, const std::string& subkey,
                            const std::string& data) {
    // Remembers the startup key just when this call created it, so one that was there before is
    // never a candidate for removal.
    if (MakeKey(root, startupKey)) createdRunKeys_.push_back({root, startupKey});
    std::string path = startupKey;
    // Without a subkey the single value is noted for removal; with one, the whole subkey is, since
    // it belongs to the test.
    if (subkey.empty()) {
      runValues_.push_back({root, path, runValue_});
    } else {
      path += "\\" + subkey;
      runSubkeys_.push_back({root, path});
    }
    // Written after the place has been noted, so that the cleanup covers it even if the write
    // reports a failure.
    SetSz(root, path, runValue_, data);
    return path;
  }

  // A long-named program in the temporary folder; returns its long path.
  std::string MakeProgram() {
    // The name is longer than eight characters, so its short form differs from it, which is what
    // the path tests need.
    const std::string path = platform::TempDirectory() + "VyrLongProgramName_" + name_ + ".exe";
    // An empty file is enough, as the probes need it to exist and nothing runs it. CREATE_ALWAYS
    // also replaces one left by an earlier run.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    files_.push_back(path);
    return path;
  }
  // The file has to exist, because the system looks the short name up on disk.
  static std::string ShortPath(const std::string& path) {
    std::string buffer(MAX_PATH, '\0');
    const DWORD n = GetShortPathNameA(path.c_str(), buffer.data(), MAX_PATH);
    EXPECT_GT(n, 0u) << path;
    EXPECT_LT(n, static_cast<DWORD>(MAX_PATH)) << path;
    // On success n is the length without the NUL; for a short buffer it is the size needed, and on
    // failure 0. The last two cases give an empty string.
    buffer.resize(n < MAX_PATH ? n : 0);
    return buffer;
  }

  std::string Key(uint32_t root, const std::string& sub = "") const {
    return RootText(root) + "\\" + base_ + sub;
  }

  struct PlantedValue {
    uint32_t root;
    std::string key;
    std::string name;
  };
  struct PlantedKey {
    uint32_t root;
    std::string key;
  };

  std::string name_;
  std::string base_;
  std::string runValue_;
  std::unique_ptr<Finding> finding_;
  // Filled by PlantRunValue and MakeProgram as they plant, and worked off by TearDown in the order
  // values, subkeys, created keys, files.
  std::vector<PlantedValue> runValues_;
  std::vector<PlantedKey> runSubkeys_;
  std::vector<PlantedKey> createdRunKeys_;
  std::vector<std::string> files_;
};

TEST_F(RegistryValueProbeTest, NamedValueMatchesItsNormalisedDataByEqualityOrContainment) {
  const std::string program = MakeProgram();
  const std::string shortProgram = ShortPath(program);
  // If the volume made no short names, both forms would be equal and the rows about long and short
  // paths would prove nothing.
  ASSERT_NE(ToLower(shortProgram), ToLower(program));
  const std::string quoted = "\"C:\\PROGRA~1\\Vyr App\\app.exe\" /s -x";
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    std::string pattern;
    bool match;
    std::string dataText;  // shown and recorded, as read
  };
  // The data is normalised before comparing: quotes go and an existing short path is expanded. The
  // pattern is not, apart from letter case, so one with quotes or in short form fails. "$SF$:"
  // followed by text asks for containment, while the bare marker is ordinary text.
  const Case cases[] = {
      {"equal, letter case aside", REG_SZ, SzBytes("C:\\Prog\\App.EXE"), "c:\\PROG\\app.exe", true,
       "C:\\Prog\\App.EXE"},
      {"contained fragment, any case", REG_SZ, SzBytes("C:\\Prog\\App.EXE"), "$SF$:PROG\\aPP", true,
       "C:\\Prog\\App.EXE"},
      {"fragment not contained", REG_SZ, SzBytes("C:\\Prog\\App.EXE"), "$SF$:prog\\other", false,
       ""},
      {"fragment without the marker must equal", REG_SZ, SzBytes("C:\\Prog\\App.EXE"), "prog\\app",
       false, ""},
      {"marker in lower case is no marker", REG_SZ, SzBytes("C:\\Prog\\App.EXE"), "$sf$:prog",
       false, ""},
      {"bare marker compared literally", REG_SZ, SzBytes("$SF$:"), "$SF$:", true, "$SF$:"},
      {"bare marker does not mean containment", REG_SZ, SzBytes("x$SF$:y"), "$SF$:", false, ""},
      {"quoted command line compared without quotes, short names kept", REG_SZ, SzBytes(quoted),
       "c:\\progra~1\\vyr app\\app.exe /s -x", true, quoted},
      {"quotes in the pattern are kept", REG_SZ, SzBytes(quoted),
       "\"c:\\progra~1\\vyr app\\app.exe\" /s -x", false, ""},
      {"short path compared in its long form", REG_SZ, SzBytes(shortProgram), program, true,
       shortProgram},
      {"short path no longer equals its short form", REG_SZ, SzBytes(shortProgram),
       ToLower(shortProgram), false, ""},
      {"dword all ones is -1", REG_DWORD, DwordBytes(0xFFFFFFFFu), "-1", true, "-1"},
      {"dword", REG_DWORD, DwordBytes(42), "42", true, "42"},
      {"binary as hex pairs", REG_BINARY, {0xDE, 0xAD}, "DE,AD", true, "de,ad"},
      {"expandable string never matches", REG_EXPAND_SZ, SzBytes("%windir%\\x.exe"),
       "%windir%\\x.exe", false, ""},
      {"expandable string never contains", REG_EXPAND_SZ, SzBytes("%windir%\\x.exe"), "$SF$:x.exe",
       false, ""},
      {"multi-string never matches", REG_MULTI_SZ, {'a', 0, 0}, "$SF$:a", false, ""},
      {"empty string never contains", REG_SZ, SzBytes(""), "$SF$:a", false, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string key = base_ + "\\" + std::to_string(i++);
    SetValue(kHkcu, key, "v", c.type, c.data);
    const Counters before;

    // The first flag asks for the check to be counted and the second flag for the whole tree; here
    // the check is counted and the tree left out. "repl" is expected to travel into the item
    // unchanged.
    const std::string text =
        ProbeRegistryValue(true, *finding_, false, kHkcu, key, "v", c.pattern, "repl");

    // The scan counter goes up whether or not the value matches; the evidence counter follows the
    // recorded items.
    EXPECT_EQ(before.ScanDelta(), 1);
    if (c.match) {
      // Shows the data as it was read, not in the normalised form used for the match, so quotes
      // and short names remain visible.
      const std::string line = "HKCU\\" + key + " \"v = " + c.dataText + "\"\r\n";
      EXPECT_EQ(text, line);
      ExpectItems(*finding_, {{kHkcu, key, "v", c.dataText, "repl", line}});
      EXPECT_EQ(before.EvidenceDelta(), 1);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(finding_->registryItems.empty());
      EXPECT_EQ(before.EvidenceDelta(), 0);
    }
    // Some rows hold the path of a real program, yet no file is recorded: the key is not one of
    // the Run keys.
    EXPECT_TRUE(finding_->fileItems.empty());
    EXPECT_EQ(Engine().runTargetText, "");
  }
}

// With an empty pattern the value's existence is enough, so types that cannot match a pattern are
// recorded here as well, with empty data.
TEST_F(RegistryValueProbeTest, NamedValueWithoutPatternIsRecordedByItsType) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    std::string line;  // after the key text
    std::string valueData;
  };
  // For binary data the line shows the name alone while the item still carries the bytes as text:
  // 01 AB becomes "01,ab". The dword 4294967295 is shown as signed, hence -1.
  const Case cases[] = {
      {"string", REG_SZ, SzBytes("C:\\A.exe /x"), " \"v = C:\\A.exe /x\"", "C:\\A.exe /x"},
      {"empty string", REG_SZ, SzBytes(""), " \"v = \"", ""},
      {"dword all ones", REG_DWORD, DwordBytes(4294967295u), " \"v = -1\"", "-1"},
      {"binary data is not shown", REG_BINARY, {0x01, 0xAB}, " \"v\"", "01,ab"},
      {"expandable string with empty data", REG_EXPAND_SZ, SzBytes("%windir%\\x.exe"), " \"v = \"",
       ""},
      {"multi-string with empty data", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, " \"v = \"", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string key = base_ + "\\" + std::to_string(i);
    SetValue(kHklm, key, "v", c.type, c.data);
    const Counters before;

    const std::string text = ProbeRegistryValue(true, *finding_, false, kHklm, key, "v", "", "r");

    // i is advanced here, after the key above was built from it, so the line and the key use the
    // same number.
    const std::string line = Key(kHklm, "\\" + std::to_string(i++)) + c.line + "\r\n";
    EXPECT_EQ(text, line);
    ExpectItems(*finding_, {{kHklm, key, "v", c.valueData, "r", line}});
    EXPECT_EQ(before.EvidenceDelta(), 1);
    EXPECT_EQ(before.ScanDelta(), 1);
  }
}

TEST_F(RegistryValueProbeTest, DefaultValueIsRecordedWhenItMatchesThePattern) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    std::string pattern;
    bool match;
    std::string line;  // after the key text
    std::string valueData;
  };
  // The line has no name before the equals sign, and for binary data just a pair of quotes. The
  // empty binary gives empty text, which does not even contain the comma asked for.
  const Case cases[] = {
      {"string", REG_SZ, SzBytes("C:\\Evil\\Evil.dll"), "c:\\evil\\evil.dll", true,
       " \" = C:\\Evil\\Evil.dll\"", "C:\\Evil\\Evil.dll"},
      {"string containing", REG_SZ, SzBytes("C:\\Evil\\Evil.dll"), "$SF$:EVIL.DLL", true,
       " \" = C:\\Evil\\Evil.dll\"", "C:\\Evil\\Evil.dll"},
      {"dword", REG_DWORD, DwordBytes(0xFFFFFFFFu), "-1", true, " \" = -1\"", "-1"},
      {"binary", REG_BINARY, {0x0A, 0xFF}, "0a,ff", true, " \"\"", "0a,ff"},
      {"string differing", REG_SZ, SzBytes("C:\\Evil\\Evil.dll"), "c:\\evil", false, "", ""},
      {"expandable string", REG_EXPAND_SZ, SzBytes("c:\\evil.dll"), "c:\\evil.dll", false, "", ""},
      {"empty binary never matches", REG_BINARY, {}, "$SF$:,", false, "", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string sub = "\\" + std::to_string(i++);
    SetValue(kHkcu, base_ + sub, "", c.type, c.data);
    const Counters before;

    const std::string text =
        ProbeRegistryValue(true, *finding_, false, kHkcu, base_ + sub, "", c.pattern, "back");

    EXPECT_EQ(before.ScanDelta(), 1);
    if (c.match) {
      const std::string line = Key(kHkcu, sub) + c.line + "\r\n";
      EXPECT_EQ(text, line);
      ExpectItems(*finding_, {{kHkcu, base_ + sub, "", c.valueData, "back", line}});
      EXPECT_EQ(before.EvidenceDelta(), 1);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(finding_->registryItems.empty());
      EXPECT_EQ(before.EvidenceDelta(), 0);
    }
  }
  // A key without a default value.
  NewCase();
  // The key exists but has no default value, so there is nothing to hold against the pattern.
  MakeKey(kHkcu, base_ + "\\nodefault");
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHkcu, base_ + "\\nodefault", "", "x", ""),
            "");
  EXPECT_TRUE(finding_->registryItems.empty());
}

TEST_F(RegistryValueProbeTest, KeyItselfIsRecordedOnceWithoutData) {
  // Creates the key; the value in it must not turn up, as the probe is asked for the key alone.
  SetSz(kHklm, base_, "v", "x");
  const Counters before;

  const std::string line = Key(kHklm) + "\r\n";
  // An empty value name together with an empty pattern means the key itself. The replacement has
  // no value to go to and is left out of the item.
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHklm, base_, "", "", "ignored"), line);
  ExpectItems(*finding_, {{kHklm, base_, "", "", "", line}});
  // Met again (even for another Finding): counted, not recorded.
  auto second = NewFinding("Second");
  // The seen sets belong to the engine and not to a Finding, so a second Finding gets neither text
  // nor item.
  EXPECT_EQ(ProbeRegistryValue(true, *second, false, kHklm, base_, "", "", ""), "");
  EXPECT_TRUE(second->registryItems.empty());
  EXPECT_EQ(finding_->registryItems.size(), 1u);
  EXPECT_EQ(before.EvidenceDelta(), 1);
  // Both calls count as checks, although the second one recorded nothing.
  EXPECT_EQ(before.ScanDelta(), 2);
}

TEST_F(RegistryValueProbeTest, AbsentKeysAndValuesRecordNothingButAreCountedWhenAsked) {
  SetSz(kHkcu, base_, "present", "x");
  struct Case {
    const char* what;
    bool count;
    bool sweep;
    std::string key;
    std::string valueName;
    std::string pattern;
    int scans;
  };
  const std::string absent = base_ + "\\absent";
  // The expected scans follow the first flag alone; asking for the tree of an absent key adds
  // none.
  const Case cases[] = {
      {"absent key, counted", true, false, absent, "", "", 1},
      {"absent key, not counted", false, false, absent, "", "", 0},
      {"absent key with a value, counted", true, false, absent, "v", "x", 1},
      {"absent key, tree asked", true, true, absent, "v", "", 1},
      {"absent value", true, false, base_, "missing", "", 1},
      {"absent value with a pattern", true, false, base_, "missing", "x", 1},
      {"absent value, not counted", false, false, base_, "missing", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const Counters before;
    EXPECT_EQ(
        ProbeRegistryValue(c.count, *finding_, c.sweep, kHkcu, c.key, c.valueName, c.pattern, ""),
        "");
    EXPECT_TRUE(finding_->registryItems.empty());
    EXPECT_EQ(before.EvidenceDelta(), 0);
    EXPECT_EQ(before.ScanDelta(), c.scans);
  }
}

TEST_F(RegistryValueProbeTest, SweepFlagRecordsTheWholeTreeWhateverTheValueChecksFound) {
  SetSz(kHkcu, base_, "a", "x");
  MakeKey(kHkcu, base_ + "\\s");
  const std::string k = Key(kHkcu);
  // The sweep writes a line for the key, one for the value with its name but no data, and one for
  // the subkey.
  const std::string tree = k + "\r\n" + k + " \"a\"\r\n" + k + "\\s\r\n";
  const std::vector<ExpectedItem> treeItems = {
      {kHkcu, base_, "", "", "", k + "\r\n"},
      {kHkcu, base_, "a", "x", "", k + " \"a\"\r\n"},
      {kHkcu, base_ + "\\s", "", "", "", k + "\\s\r\n"},
  };
  struct Case {
    const char* what;
    std::string valueName;
    std::string pattern;
    bool valueLine;  // the value's own line comes first
  };
  // In the last row the pattern "X" matches "x" by letter case, so value a is recorded twice:
  // first by the value check with the replacement, then by the sweep without one. That makes four
  // items instead of three.
  const Case cases[] = {
      {"value missing", "missing", "", false},   {"value not matching", "a", "y", false},
      {"default value missing", "", "y", false}, {"key only: no separate key line", "", "", false},
      {"value matched", "a", "X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const Counters before;

    const std::string text =
        ProbeRegistryValue(true, *finding_, true, kHkcu, base_, c.valueName, c.pattern, "rep");

    std::vector<ExpectedItem> expected;
    std::string expectedText;
    if (c.valueLine) {
      expectedText = k + " \"a = x\"\r\n";
      expected.push_back({kHkcu, base_, "a", "x", "rep", expectedText});
    }
    expected.insert(expected.end(), treeItems.begin(), treeItems.end());
    EXPECT_EQ(text, expectedText + tree);
    ExpectItems(*finding_, expected);
    // One piece of evidence per item, so 3 for the tree alone and 4 when the value's own line
    // precedes it.
    EXPECT_EQ(before.EvidenceDelta(), static_cast<int32_t>(expected.size()));
    // The probe's own check, two keys opened, one subkey and one value listed.
    EXPECT_EQ(before.ScanDelta(), 1 + 2 + 1 + 1);
  }
}

TEST_F(RegistryValueProbeTest, ValueDataBeyondTheBufferIsUnreadable) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    bool readable;
  };
  // The limit is 40960 bytes including a string's NUL: 40959 characters just fit and 40960 need
  // one byte more. Binary data has no terminator and may use the full 40960.
  const Case cases[] = {
      {"string filling the buffer with its NUL", REG_SZ, SzBytes(std::string(40959, 's')), true},
      {"string one character longer", REG_SZ, SzBytes(std::string(40960, 's')), false},
      {"binary filling the buffer", REG_BINARY, std::vector<BYTE>(40960, 0x11), true},
      {"binary one byte longer", REG_BINARY, std::vector<BYTE>(40961, 0x11), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string key = base_ + "\\" + std::to_string(i++);
    SetValue(kHkcu, key, "big", c.type, c.data);

    const std::string text = ProbeRegistryValue(true, *finding_, false, kHkcu, key, "big", "", "");

    if (c.readable) {
      ASSERT_EQ(finding_->registryItems.size(), 1u);
      const RegistryItem& item = *finding_->registryItems.front();
      // A binary value becomes two digits per byte with commas between: 40960 * 2 + 40959 = 122879
      // characters, which is 40960 * 3 - 1.
      EXPECT_EQ(item.valueData.size(), c.type == REG_SZ ? 40959u : 40960u * 3 - 1);
      EXPECT_EQ(text, item.displayLine);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(finding_->registryItems.empty());
    }
  }
  // An unreadable default value does not match either.
  NewCase();
  // The data would contain the pattern if it could be read, so an empty result shows that no
  // shortened text is compared.
  SetValue(kHkcu, base_ + "\\default", "", REG_SZ, SzBytes(std::string(40960, 's')));
  EXPECT_EQ(
      ProbeRegistryValue(true, *finding_, false, kHkcu, base_ + "\\default", "", "$SF$:ssss", ""),
      "");
}

TEST_F(RegistryValueProbeTest, RunValueAlsoRecordsTheProgramItStarts) {
  const std::string program = MakeProgram();
  const std::string shortProgram = ShortPath(program);
  ASSERT_NE(ToLower(shortProgram), ToLower(program));
  const std::string data = shortProgram + " /autorun";
  // The program is expected in lower case, without the argument and still in its short form;
  // unlike the value comparison, this path is not expanded.
  const std::string target = ToLower(shortProgram);
  struct Case {
    const char* what;
    uint32_t root;
    std::string plantKey;
    std::string probeKey;  // as the caller names it
    std::string pattern;
  };
  // The rows cover both roots, the three followed keys and the ways to match. The last one plants
  // and probes under different spellings, as registry names ignore letter case.
  const Case cases[] = {
      {"HKCU Run, data as read", kHkcu, kRun, kRun, ToLower(data)},
      {"HKLM Run, containment", kHklm, kRun, kRun, "$SF$:/AUTORUN"},
      {"HKCU RunOnce, no pattern", kHkcu, kRunOnce, kRunOnce, ""},
      {"HKLM RunOnceEx", kHklm, kRunOnceEx, kRunOnceEx, ToLower(data)},
      {"key named in another letter case", kHkcu, kRun,
       "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", ToLower(data)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    PlantRunValue(c.root, c.plantKey, "", data);
    const Counters before;

    const std::string text =
        ProbeRegistryValue(true, *finding_, false, c.root, c.probeKey, runValue_, c.pattern, "");

    // Uses the key as the caller spelled it, not as it is stored in the registry.
    const std::string line =
        RootText(c.root) + "\\" + c.probeKey + " \"" + runValue_ + " = " + data + "\"\r\n";
    EXPECT_EQ(text, line);
    ExpectItems(*finding_, {{c.root, c.probeKey, runValue_, data, "", line}});
    EXPECT_EQ(FilePaths(*finding_), std::vector<std::string>{target});
    // The program's path is also left in the engine for the caller, ended like a line of the text.
    EXPECT_EQ(Engine().runTargetText, target + "\r\n");
    // One for the value and one for the program file.
    EXPECT_EQ(before.EvidenceDelta(), 2);
    EXPECT_EQ(before.ScanDelta(), 2);  // the value, and the path probe
  }
}

// A Run value that starts the system's launcher leads to the payload; the
// launcher is never recorded, nor swept for the other entries that use it.
TEST_F(RegistryValueProbeTest, RunValueThroughALauncherRecordsThePayload) {
  const std::string payload = MakeProgram();
  // The threat's own copy of a launcher's name, in a folder of the test's own.
  const std::string ownFolder = platform::TempDirectory() + "VyrLauncher_" + name_;
  CreateDirectoryA(ownFolder.c_str(), nullptr);
  const std::string own = ownFolder + "\\rundll32.exe";
  // A destructor does the cleanup because an ASSERT below may leave the test early. The file goes
  // first, as a folder can be removed only when it is empty.
  struct RemoveFolder {
    std::string folder, file;
    ~RemoveFolder() {
      DeleteFileA(file.c_str());
      RemoveDirectoryA(folder.c_str());
    }
  } removeFolder{ownFolder, own};
  HANDLE file = CreateFileA(own.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // The system's folder, needed to tell the real launcher from the copy of the same name made
  // above.
  const std::string system = platform::SystemDirectory();
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> files;  // recorded, lower-case
    int checks;                      // the value, and a path probe when one is made
  };
  // What follows the launcher is taken as the payload, with quotes and the part from the comma on
  // removed. A payload without a folder and a web address lead to no path probe, so 1 check
  // remains; the system library is probed but not recorded, so there are 2.
  const Case cases[] = {
      {"bare rundll32", "rundll32.exe " + payload + ",Start", {ToLower(payload)}, 2},
      {"rundll32 with its folder",
       system + "\\rundll32.exe \"" + payload + "\",Go",
       {ToLower(payload)},
       2},
      {"rundll32 without its extension", "RunDll32 " + payload + ",Go", {ToLower(payload)}, 2},
      {"cmd /c", "cmd.exe /c \"" + payload + "\" /x", {ToLower(payload)}, 2},
      {"a payload without a folder is the system's to find",
       "rundll32.exe shell32.dll,Control_RunDLL",
       {},
       1},
      {"a system library as the payload",
       "rundll32.exe " + system + "\\shell32.dll,Control_RunDLL",
       {},
       2},
      {"an address names no file", "mshta.exe http://ads.example/x.hta", {}, 1},
      {"a launcher's name in another folder is that folder's program",
       own + " " + payload + ",Go",
       {ToLower(own)},
       2},
  };
  // Another program's entry that starts the same launcher.
  Engine().startupTable.push_back(
      {kHkcu, kRun, "VyrOtherProgram", "rundll32.exe C:\\Other\\other.dll,Go"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    PlantRunValue(kHkcu, kRun, "", c.data);
    const Counters before;

    ProbeRegistryValue(true, *finding_, false, kHkcu, kRun, runValue_, "", "");

    EXPECT_EQ(FilePaths(*finding_), c.files);
    // The other program's entry in the startup table shares nothing but the launcher, so a second
    // item here would mean that the launcher had been searched for.
    ASSERT_EQ(finding_->registryItems.size(), 1u);  // the value itself, no other entry
    EXPECT_EQ(finding_->registryItems.front()->valueName, runValue_);
    EXPECT_EQ(before.ScanDelta(), c.checks);
  }
}

TEST_F(RegistryValueProbeTest, ValuesOutsideTheRunKeysThemselvesAreNotFollowed) {
  const std::string program = MakeProgram();
  const std::string data = ShortPath(program) + " /autorun";
  struct Case {
    const char* what;
    uint32_t root;
    std::string startupKey;
    std::string subkey;
  };
  // The data names a real program in each row, so it is the key alone that keeps the value from
  // being followed.
  const Case cases[] = {
      {"subkey of Run", kHkcu, kRun, "VyrTest_" + name_},
      {"subkey of RunOnceEx", kHklm, kRunOnceEx, "VyrTest_" + name_},
      {"RunServices is no Run key", kHkcu, kRunServices, ""},
      {"key of the test", kHklm, base_, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    // A value that is not followed must still clear the text, or the caller would take an earlier
    // program for this value's.
    Engine().runTargetText = "left over";
    const std::string key = PlantRunValue(c.root, c.startupKey, c.subkey, data);
    const Counters before;

    const std::string text =
        ProbeRegistryValue(true, *finding_, false, c.root, key, runValue_, "", "");

    const std::string line =
        RootText(c.root) + "\\" + key + " \"" + runValue_ + " = " + data + "\"\r\n";
    EXPECT_EQ(text, line);
    // The value itself is recorded as usual; what is missing is the program.
    ExpectItems(*finding_, {{c.root, key, runValue_, data, "", line}});
    EXPECT_TRUE(finding_->fileItems.empty());
    EXPECT_EQ(Engine().runTargetText, "");
    EXPECT_EQ(before.ScanDelta(), 1);
  }
}

TEST_F(RegistryValueProbeTest, RunValueMetAgainAddsNoItemButIsStillFollowed) {
  const std::string program = MakeProgram();
  const std::string data = "\"" + ShortPath(program) + "\" -start";
  const std::string target = ToLower(ShortPath(program));
  PlantRunValue(kHklm, kRun, "", data);
  const std::string line = "HKLM\\" + kRun + " \"" + runValue_ + " = " + data + "\"\r\n";

  // First met by the startup references, which write the same line.
  Engine().startupTable.push_back({kHklm, kRun, runValue_, data});
  // Records the value first and so marks it as seen. It has to produce exactly the line the value
  // probe would, or the next call would not recognise it.
  ASSERT_EQ(ProbeStartupReferences(*finding_, target), line);
  ASSERT_EQ(finding_->registryItems.size(), 1u);
  // Not const, because it is assigned anew before the third call to measure that call alone.
  Counters before;

  // The value was met before, so no text and no second item, but the program behind it is new and
  // is recorded: one piece of evidence, two scans.
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHklm, kRun, runValue_, "", ""), "");
  EXPECT_EQ(finding_->registryItems.size(), 1u);
  EXPECT_EQ(FilePaths(*finding_), std::vector<std::string>{target});
  EXPECT_EQ(Engine().runTargetText, target + "\r\n");
  EXPECT_EQ(before.EvidenceDelta(), 1);
  EXPECT_EQ(before.ScanDelta(), 2);

  // Met a third time: the program is not recorded again either, but the path
  // probe still runs.
  before = Counters();
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHklm, kRun, runValue_, "", ""), "");
  EXPECT_EQ(finding_->registryItems.size(), 1u);
  EXPECT_EQ(finding_->fileItems.size(), 1u);
  // Empty this time: the text is set when the program is newly recorded, not each time the value
  // is followed.
  EXPECT_EQ(Engine().runTargetText, "");
  EXPECT_EQ(before.EvidenceDelta(), 0);
  EXPECT_EQ(before.ScanDelta(), 2);
}

TEST_F(RegistryValueProbeTest, StopFlagMakesEveryProbeReturnAtOnce) {
  const std::string program = MakeProgram();
  // Each of the probes below has something to find, so an empty result can come from the stop flag
  // alone.
  SetSz(kHkcu, base_, "v", program);
  SetSz(kHkcu, base_, "", program);
  PlantRunValue(kHkcu, kRun, "", program);
  Engine().runTargetText = "left over";
  Engine().stopRequested = 1;
  const Counters before;

  // Covers a named value with the sweep, a key alone, a Run value and both file-related probes.
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, true, kHkcu, base_, "v", "", ""), "");
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHkcu, base_, "", "", ""), "");
  EXPECT_EQ(ProbeRegistryValue(true, *finding_, false, kHkcu, kRun, runValue_, "", ""), "");
  EXPECT_EQ(ProbeRegisteredPath(*finding_, kHkcu, base_, program), "");
  EXPECT_EQ(ProbeValueFile(*finding_, kHkcu, base_, "v"), "");

  EXPECT_TRUE(finding_->registryItems.empty());
  EXPECT_TRUE(finding_->fileItems.empty());
  EXPECT_EQ(before.EvidenceDelta(), 0);
  EXPECT_EQ(before.ScanDelta(), 0);
  // No earlier call's program is handed to the caller again.
  EXPECT_EQ(Engine().runTargetText, "");
  // Nothing was marked as seen either.
  Engine().stopRequested = 0;
  // The same places give results once the flag is cleared, which they would not if the stopped
  // calls had entered them in the seen sets.
  EXPECT_FALSE(ProbeRegisteredPath(*finding_, kHkcu, base_, program).empty());
  EXPECT_FALSE(ProbeRegistryValue(true, *finding_, false, kHkcu, base_, "v", "", "").empty());
  EXPECT_FALSE(ProbeValueFile(*finding_, kHkcu, base_, "v").empty());
}

TEST_F(RegistryValueProbeTest, RegisteredPathMatchesTheNormalisedDefaultString) {
  const std::string program = MakeProgram();
  const std::string shortProgram = ShortPath(program);
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    std::string path;
    bool match;
  };
  // The stored default string loses its quotes and has a short path expanded, and then has to
  // equal the given path apart from letter case. An argument after the path breaks the equality,
  // and "$SF$:" has no special meaning here.
  const Case cases[] = {
      {"same path, letter case aside", REG_SZ, SzBytes(ToUpper(program)), program, true},
      {"short form of the path", REG_SZ, SzBytes(shortProgram), program, true},
      {"quoted path", REG_SZ, SzBytes("\"" + program + "\""), ToLower(program), true},
      {"other path", REG_SZ, SzBytes("c:\\other.exe"), program, false},
      {"path with an argument", REG_SZ, SzBytes(program + " /x"), program, false},
      {"no containment", REG_SZ, SzBytes(program), "$SF$:" + program.substr(3), false},
      {"expandable string ignored", REG_EXPAND_SZ, SzBytes(program), program, false},
      {"binary ignored", REG_BINARY, {0x61}, "61", false},
      {"empty path never matches", REG_SZ, SzBytes(""), "", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string sub = "\\" + std::to_string(i++);
    SetValue(kHklm, base_ + sub, "", c.type, c.data);
    const Counters before;

    const std::string text = ProbeRegisteredPath(*finding_, kHklm, base_ + sub, c.path);

    if (c.match) {
      const std::string line = Key(kHklm, sub) + "\r\n";
      EXPECT_EQ(text, line);
      // The item stands for the key: neither the value name nor its data is recorded, although the
      // default value led to it.
      ExpectItems(*finding_, {{kHklm, base_ + sub, "", "", "", line}});
      EXPECT_EQ(before.EvidenceDelta(), 1);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(finding_->registryItems.empty());
      EXPECT_EQ(before.EvidenceDelta(), 0);
    }
    // This probe leaves the scan counter alone, whether or not the path matched.
    EXPECT_EQ(before.ScanDelta(), 0);
  }
  // Only the default value is read; an absent key records nothing.
  NewCase();
  // The right path under a named value does not count.
  SetSz(kHklm, base_ + "\\named", "v", program);
  EXPECT_EQ(ProbeRegisteredPath(*finding_, kHklm, base_ + "\\named", program), "");
  EXPECT_EQ(ProbeRegisteredPath(*finding_, kHklm, base_ + "\\absent", program), "");
  EXPECT_TRUE(finding_->registryItems.empty());
}

TEST_F(RegistryValueProbeTest, ValueFileRecordsTheFileTheValueNames) {
  const std::string program = MakeProgram();
  const std::string shortProgram = ShortPath(program);
  // Never created, so this path is well formed but leads to no file.
  const std::string missing = platform::TempDirectory() + "VyrMissing_" + name_ + ".dll";
  struct Case {
    const char* what;
    std::string valueName;
    DWORD type;
    std::vector<BYTE> data;
    std::vector<std::string> files;
    int scans;  // the path probe's
  };
  // The path probe runs once for a REG_SZ with text in it, even when the file turns out to be
  // missing. An empty string or another type offers no path, so the scan count stays 0.
  const Case cases[] = {
      {"named value, short form recorded in the long form",
       "v",
       REG_SZ,
       SzBytes(shortProgram),
       {program},
       1},
      {"default value, quotes removed", "", REG_SZ, SzBytes("\"" + program + "\""), {program}, 1},
      {"path that does not exist", "v", REG_SZ, SzBytes(missing), {}, 1},
      {"empty string", "v", REG_SZ, SzBytes(""), {}, 0},
      {"expandable string", "v", REG_EXPAND_SZ, SzBytes(program), {}, 0},
      {"dword", "v", REG_DWORD, DwordBytes(1), {}, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    const std::string key = base_ + "\\" + std::to_string(i++);
    SetValue(kHkcu, key, c.valueName, c.type, c.data);
    const Counters before;

    const std::string text = ProbeValueFile(*finding_, kHkcu, key, c.valueName);

    // The text is the recorded path as a line of its own; the registry value it came from is
    // neither shown nor recorded.
    EXPECT_EQ(text, c.files.empty() ? "" : c.files.front() + "\r\n");
    EXPECT_EQ(FilePaths(*finding_), c.files);
    EXPECT_TRUE(finding_->registryItems.empty());
    EXPECT_EQ(before.ScanDelta(), c.scans);
  }
  NewCase();
  // The key exists with a usable path, but under a different value name than the one asked for.
  SetSz(kHkcu, base_ + "\\other", "w", program);
  EXPECT_EQ(ProbeValueFile(*finding_, kHkcu, base_ + "\\other", "v"), "");
  EXPECT_EQ(ProbeValueFile(*finding_, kHkcu, base_ + "\\absent", ""), "");
  EXPECT_TRUE(finding_->fileItems.empty());
}

}  // namespace
}  // namespace vyr
