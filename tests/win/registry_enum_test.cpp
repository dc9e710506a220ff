// The registry enumeration probes and the startup table against the registry
// of the Wine prefix. Every test plants its keys under Software\VyrTest\<test>
// (values under the real startup keys carry the test's name) and removes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/key_tree_probe.h"
#include "engine/probes/key_values_probe.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/startup_table.h"
#include "engine/probes/subkeys_probe.h"

namespace vyr {
namespace {

// Exercises the registry probes and the startup table collector against real keys, comparing
// returned text, recorded items and counters. Each fixture test starts from a reset engine and an
// empty key of its own, plants values, takes a Counters snapshot, calls a probe and then checks
// the deltas. The probes share engine-wide state: two counters, the evidence already seen, the
// stop flag and the startup table. A snapshot must therefore follow the planting, and a line met
// earlier in a test yields nothing again until ResetState. Display lines have the form root\key,
// then an optional quoted value part, then CRLF.
constexpr uint32_t kHkcu = 0x80000001u;
constexpr uint32_t kHklm = 0x80000002u;
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRunOnceEx = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
constexpr const char* kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

HKEY Root(uint32_t root) {
  return win::RootKey(root);
}

// Knows two roots only: anything other than kHkcu reads as HKLM, so a test on a third root needs a
// new case here.
std::string RootText(uint32_t root) {
  return root == kHkcu ? "HKCU" : "HKLM";
}

// Leaves the terminator out, which lets a test store a string value whose data has no NUL.
std::vector<BYTE> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}
// The NUL counts towards the data size, so a text of 259 characters is stored as 260 bytes.
std::vector<BYTE> SzBytes(const std::string& text) {
  std::vector<BYTE> b = Bytes(text);
  b.push_back(0);
  return b;
}
// Low byte first, the layout of REG_DWORD data: 7 becomes 07 00 00 00.
std::vector<BYTE> DwordBytes(DWORD v) {
  return {BYTE(v & 0xFF), BYTE((v >> 8) & 0xFF), BYTE((v >> 16) & 0xFF), BYTE(v >> 24)};
}

// The members copy the engine's counters when the object is created, and the deltas are read live
// against them. Create it after planting and directly before the probe, and do not call ResetState
// between it and a delta.
struct Counters {
  int32_t evidence = Engine().evidenceCounter;
  int32_t scans = Engine().scanCounter.load();
  int32_t EvidenceDelta() const { return Engine().evidenceCounter - evidence; }
  int32_t ScanDelta() const { return Engine().scanCounter.load() - scans; }
};

// What one recorded item must hold. displayLine includes the closing CRLF, since it is compared
// whole.
struct ExpectedItem {
  uint32_t root;
  std::string keyPath;
  std::string valueName;
  std::string valueData;
  std::string displayLine;
};

// Compares in order, so the expected list must follow the order in which the probe records. The
// ASSERT on the size keeps the iterator from running past the end, but it leaves only this helper;
// the calling test goes on.
void ExpectItems(const Finding& finding, const std::vector<ExpectedItem>& expected) {
  ASSERT_EQ(finding.registryItems.size(), expected.size());
  auto it = finding.registryItems.begin();
  for (const ExpectedItem& e : expected) {
    const RegistryItem& item = **it++;
    SCOPED_TRACE(e.displayLine);
    EXPECT_EQ(item.owner, finding.Owner());
    EXPECT_EQ(item.root, e.root);
    EXPECT_EQ(item.keyPath, e.keyPath);
    EXPECT_EQ(item.valueName, e.valueName);
    EXPECT_EQ(item.valueData, e.valueData);
    // The enumeration probes tested here give no replacement data.
    EXPECT_TRUE(item.replacement.empty());
    EXPECT_EQ(item.displayLine, e.displayLine);
  }
}

class RegistryEnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    // Emptied explicitly, because several tests compare the table's whole contents or its size.
    Engine().startupTable.clear();
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = "Software\\VyrTest\\" + name_;
    // Clears what an interrupted earlier run may have left in either hive. The result is ignored,
    // as the key is normally absent.
    for (uint32_t root : {kHkcu, kHklm}) SHDeleteKeyA(Root(root), base_.c_str());
    finding_ = NewFinding("Vyr.Test");
  }

  void TearDown() override {
    for (uint32_t root : {kHkcu, kHklm}) SHDeleteKeyA(Root(root), base_.c_str());
    // These values sit directly in real startup keys, so they are deleted one by one and the
    // neighbouring values stay.
    for (const auto& [root, key, name] : startupValues_)
      SHDeleteValueA(Root(root), key.c_str(), name.c_str());
    // Subkeys planted below a startup key belong to the test and go with everything in them.
    for (const auto& [root, key] : startupKeys_) SHDeleteKeyA(Root(root), key.c_str());
    // Has to come after the two loops above: SHDeleteEmptyKeyA removes a key only when it is
    // empty, so a startup key that has gained other content survives.
    for (const auto& [root, key] : createdStartupKeys_) SHDeleteEmptyKeyA(Root(root), key.c_str());
    ResetState();
    Engine().startupTable.clear();
  }

  // Creates root\path; true when the key was new.
  bool MakeKey(uint32_t root, const std::string& path) {
    HKEY key = nullptr;
    // Starts at 0, which is not REG_CREATED_NEW_KEY, so a failed call that leaves it untouched
    // does not report a new key.
    DWORD disposition = 0;
    // RegCreateKeyExA opens an existing key and creates missing parents, so a path such as
    // base\b\c also creates b.
    const LONG r = RegCreateKeyExA(Root(root), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key, &disposition);
    EXPECT_EQ(r, ERROR_SUCCESS) << path;
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    return disposition == REG_CREATED_NEW_KEY;
  }

  // Creates the key if needed, then opens it again to write raw bytes with the given type. Nothing
  // checks that data and type agree, which the odd cases depend on. A failed ASSERT returns from
  // this helper only.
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

  // A value under one of the real startup keys, removed again in TearDown.
  void PlantStartupValue(uint32_t root, const std::string& startupKey, const std::string& subkey,
                         const std::string& name, const std::string& data) {
    // Only a startup key that did not exist before is noted for removal; one already in the prefix
    // is left in place.
    if (MakeKey(root, startupKey)) createdStartupKeys_.push_back({root, startupKey});
    std::string path = startupKey;
    // Cleanup is registered before the value is written, so TearDown also covers a write that
    // fails. With a subkey the whole subkey is deleted later, so its name must belong to this test
    // alone.
    if (!subkey.empty()) {
      path += "\\" + subkey;
      startupKeys_.push_back({root, path});
    } else {
      startupValues_.push_back({root, path, name});
    }
    SetSz(root, path, name, data);
  }

  // The key as display lines show it, for example HKCU\Software\VyrTest\<test>\a for sub "\a". The
  // sub must bring its own leading backslash.
  std::string Key(uint32_t root, const std::string& sub = "") const {
    return RootText(root) + "\\" + base_ + sub;
  }

  // TearDown unpacks this and PlantedKey by position, so the order of the members matters.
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
  std::unique_ptr<Finding> finding_;
  std::vector<PlantedValue> startupValues_;
  std::vector<PlantedKey> startupKeys_;
  // Startup keys that this test itself created, deleted only if they end up empty.
  std::vector<PlantedKey> createdStartupKeys_;
};

TEST(RegistryEnumDataTextTest, TextOfEachType) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    std::string expected;
  };
  // DWORDs read as signed, little-endian numbers: 0x80000000 gives -2147483648. With fewer than
  // four bytes the missing ones count as zero, so 01 01 is 0x0101 = 257; with more, only the first
  // four count. Multi-string, typeless and big-endian data give an empty text.
  const Case cases[] = {
      {"string", REG_SZ, SzBytes("C:\\A.exe /x"), "C:\\A.exe /x"},
      {"string without NUL", REG_SZ, Bytes("abc"), "abc"},
      {"string cut at first NUL", REG_SZ, {'a', 'b', 0, 'c', 0}, "ab"},
      {"empty string", REG_SZ, {}, ""},
      {"expandable string not expanded", REG_EXPAND_SZ, SzBytes("%SystemRoot%\\x"),
       "%SystemRoot%\\x"},
      {"dword", REG_DWORD, DwordBytes(7), "7"},
      {"dword all ones is -1", REG_DWORD, DwordBytes(0xFFFFFFFFu), "-1"},
      {"dword lowest", REG_DWORD, DwordBytes(0x80000000u), "-2147483648"},
      {"dword shorter than four bytes", REG_DWORD, {0x01, 0x01}, "257"},
      {"dword without data", REG_DWORD, {}, "0"},
      {"dword longer than four bytes", REG_DWORD, {1, 0, 0, 0, 9}, "1"},
      {"binary", REG_BINARY, {0xDE, 0xAD, 0xBE, 0xEF}, "de,ad,be,ef"},
      {"binary small bytes", REG_BINARY, {0x00, 0x0F}, "00,0f"},
      {"binary one byte", REG_BINARY, {0xA0}, "a0"},
      {"binary empty", REG_BINARY, {}, ""},
      {"multi string", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, ""},
      {"none", REG_NONE, {1, 2}, ""},
      {"big-endian dword", REG_DWORD_BIG_ENDIAN, DwordBytes(1), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegistryDataText(c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              c.expected)
        << c.what;
  }
  // A null pointer with a size of 4 must give an empty text and not be read.
  EXPECT_EQ(RegistryDataText(REG_BINARY, nullptr, 4), "");
  EXPECT_EQ(RegistryDataText(REG_SZ, nullptr, 4), "");
}

TEST_F(RegistryEnumTest, KeyTreeListsKeyThenValuesThenEachSubtree) {
  // The second pass records its items although names and data repeat, because the root is part of
  // the evidence line.
  for (uint32_t root : {kHkcu, kHklm}) {
    SCOPED_TRACE(RootText(root));
    SetSz(root, base_, "top", "t");
    SetValue(root, base_ + "\\a", "va", REG_DWORD, DwordBytes(7));
    SetSz(root, base_ + "\\b", "vb", "bee");
    auto finding = NewFinding("Tree");
    // Taken after the planting and inside the loop, so each root is measured on its own.
    const Counters before;

    const std::string text = ProbeKeyTree(*finding, root, base_);

    const std::string k = Key(root);
    // The text is the items' display lines joined in order: a key, its values, then each subtree.
    // A named value shows its name only; its data is found in the item.
    EXPECT_EQ(text, k + "\r\n" + k + " \"top\"\r\n" + k + "\\a\r\n" + k + "\\a \"va\"\r\n" + k +
                        "\\b\r\n" + k + "\\b \"vb\"\r\n");
    ExpectItems(*finding, {
                              {root, base_, "", "", k + "\r\n"},
                              {root, base_, "top", "t", k + " \"top\"\r\n"},
                              {root, base_ + "\\a", "", "", k + "\\a\r\n"},
                              {root, base_ + "\\a", "va", "7", k + "\\a \"va\"\r\n"},
                              {root, base_ + "\\b", "", "", k + "\\b\r\n"},
                              {root, base_ + "\\b", "vb", "bee", k + "\\b \"vb\"\r\n"},
                          });
    // One for each item: three keys and three values.
    EXPECT_EQ(before.EvidenceDelta(), 6);
    // Three keys opened, two subkeys enumerated, three values enumerated.
    EXPECT_EQ(before.ScanDelta(), 8);
  }
}

// The default value has an empty name, so its item differs from the key's own item by valueData
// and display line only. Its line shows the data, unlike that of a named value.
TEST_F(RegistryEnumTest, DefaultValueIsOneMoreValueOfItsKey) {
  SetValue(kHkcu, base_, "", REG_SZ, SzBytes("dflt"));
  MakeKey(kHkcu, base_ + "\\s");
  const std::string k = Key(kHkcu);
  EXPECT_EQ(ProbeKeyTree(*finding_, kHkcu, base_),
            k + "\r\n" + k + " \"(Default) = dflt\"\r\n" + k + "\\s\r\n");
  ExpectItems(*finding_, {{kHkcu, base_, "", "", k + "\r\n"},
                          {kHkcu, base_, "", "dflt", k + " \"(Default) = dflt\"\r\n"},
                          {kHkcu, base_ + "\\s", "", "", k + "\\s\r\n"}});
}

// Accepts strings, DWORDs and binary data within the size limits. Expandable strings are passed
// over here, although RegistryDataText can turn them into text.
TEST_F(RegistryEnumTest, KeyValuesRecordsAcceptedTypesAndPassesOverTheRest) {
  struct Case {
    const char* what;
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
    bool recorded;
    std::string line;  // after the key text
    std::string valueData;
  };
  // With its NUL this fills 260 bytes, the largest data accepted; the 260-character case needs 261
  // and is passed over. Binary data has the same edge at 260 and 261 bytes, and names are accepted
  // up to 259 characters.
  const std::string s259(259, 's');
  const std::string n259(259, 'n');
  const Case cases[] = {
      {"default string", "", REG_SZ, SzBytes("hello"), true, " \"(Default) = hello\"", "hello"},
      {"default binary",
       "",
       REG_BINARY,
       {0xDE, 0xAD},
       true,
       " \"(Default) = REG_BINARY\"",
       "de,ad"},
      {"default dword", "", REG_DWORD, DwordBytes(5), true, " \"(Default) = 5\"", "5"},
      {"named string", "x", REG_SZ, SzBytes("C:\\A.exe"), true, " \"x\"", "C:\\A.exe"},
      {"negative dword", "n", REG_DWORD, DwordBytes(0xFFFFFFFFu), true, " \"n\"", "-1"},
      {"dword", "d", REG_DWORD, DwordBytes(7), true, " \"d\"", "7"},
      {"binary", "b", REG_BINARY, {0xDE, 0xAD, 0xBE, 0xEF}, true, " \"b\"", "de,ad,be,ef"},
      // A text that cannot read as a key-level item's missing data.
      {"empty binary", "e", REG_BINARY, {}, true, " \"e\"", "(zero-length binary value)"},
      {"string of 259 characters", "s", REG_SZ, SzBytes(s259), true, " \"s\"", s259},
      {"name of 259 characters", n259, REG_SZ, SzBytes("v"), true, " \"" + n259 + "\"", "v"},
      {"binary of 260 bytes", "b", REG_BINARY, std::vector<BYTE>(260, 0x11), true, " \"b\"",
       [] {
         std::string t = "11";
         // 260 bytes become 260 pairs of digits and 259 commas, 779 characters, so the limit
         // applies to the stored data and not to the text made from it.
         for (int i = 1; i < 260; ++i) t += ",11";
         return t;
       }()},
      {"string of 260 characters", "s", REG_SZ, SzBytes(std::string(260, 's')), false, "", ""},
      {"binary of 261 bytes", "b", REG_BINARY, std::vector<BYTE>(261, 0x11), false, "", ""},
      {"name of 260 characters", std::string(260, 'n'), REG_SZ, SzBytes("v"), false, "", ""},
      {"multi string", "m", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, false, "", ""},
      {"expandable string", "x", REG_EXPAND_SZ, SzBytes("%SystemRoot%"), false, "", ""},
      {"no type", "z", REG_NONE, {1}, false, "", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a numbered key of its own. Several cases share a value name, and in one key
    // their equal lines would count as evidence already seen.
    const std::string sub = "\\" + std::to_string(i++);
    SetValue(kHkcu, base_ + sub, c.name, c.type, c.data);
    auto finding = NewFinding("Values");
    const Counters before;

    const std::string text = ProbeKeyValues(*finding, kHkcu, base_ + sub);

    // A value that is passed over still counts as one check; only the evidence counter tells the
    // two outcomes apart.
    EXPECT_EQ(before.ScanDelta(), 1);
    if (c.recorded) {
      const std::string line = Key(kHkcu, sub) + c.line + "\r\n";
      EXPECT_EQ(text, line);
      ExpectItems(*finding, {{kHkcu, base_ + sub, c.name, c.valueData, line}});
      EXPECT_EQ(before.EvidenceDelta(), 1);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_TRUE(finding->registryItems.empty());
      EXPECT_EQ(before.EvidenceDelta(), 0);
    }
  }
}

TEST_F(RegistryEnumTest, SubkeysRecordsDirectSubkeysOnly) {
  SetSz(kHkcu, base_, "v", "x");
  MakeKey(kHkcu, base_ + "\\a");
  // Creates b and c in one call. Only b may be reported, as c is not a direct subkey of the base.
  MakeKey(kHkcu, base_ + "\\b\\c");
  const Counters before;

  const std::string k = Key(kHkcu);
  EXPECT_EQ(ProbeSubkeys(*finding_, kHkcu, base_), k + "\\a\r\n" + k + "\\b\r\n");
  ExpectItems(*finding_, {{kHkcu, base_ + "\\a", "", "", k + "\\a\r\n"},
                          {kHkcu, base_ + "\\b", "", "", k + "\\b\r\n"}});
  EXPECT_EQ(before.EvidenceDelta(), 2);
  // One check for each subkey enumerated; opening the base key is not counted by this probe,
  // unlike ProbeKeyTree.
  EXPECT_EQ(before.ScanDelta(), 2);
}

TEST_F(RegistryEnumTest, KeysWithoutSubkeysOrAbsentRecordNothing) {
  SetSz(kHkcu, base_, "v", "x");
  const Counters before;
  EXPECT_EQ(ProbeSubkeys(*finding_, kHkcu, base_), "");
  EXPECT_EQ(ProbeSubkeys(*finding_, kHkcu, base_ + "\\absent"), "");
  EXPECT_EQ(ProbeKeyTree(*finding_, kHkcu, base_ + "\\absent"), "");
  EXPECT_EQ(ProbeKeyValues(*finding_, kHkcu, base_ + "\\absent"), "");
  EXPECT_TRUE(finding_->registryItems.empty());
  EXPECT_EQ(before.EvidenceDelta(), 0);
  // A key that cannot be opened adds no check, and neither does an enumeration that finds no
  // subkey.
  EXPECT_EQ(before.ScanDelta(), 0);
}

TEST_F(RegistryEnumTest, EvidenceMetTwiceInOneScanIsRecordedOnce) {
  SetSz(kHklm, base_, "v", "x");
  SetSz(kHklm, base_ + "\\a", "w", "y");
  ASSERT_FALSE(ProbeKeyTree(*finding_, kHklm, base_).empty());
  const std::size_t items = finding_->registryItems.size();
  // The base, its value v, the subkey a and its value w.
  ASSERT_EQ(items, 4u);
  const Counters before;

  // Evidence seen is shared by all findings, so a line held by the first finding is not recorded
  // in the second.
  auto second = NewFinding("Second");
  EXPECT_EQ(ProbeKeyTree(*second, kHklm, base_), "");
  // The subkey line is the key-tree line of that subkey: the same evidence.
  EXPECT_EQ(ProbeSubkeys(*second, kHklm, base_), "");
  EXPECT_EQ(ProbeKeyValues(*finding_, kHklm, base_), "");
  EXPECT_TRUE(second->registryItems.empty());
  EXPECT_EQ(finding_->registryItems.size(), items);
  EXPECT_EQ(before.EvidenceDelta(), 0);
  // The tree makes five: two keys opened, one subkey and two values enumerated. The subkey probe
  // adds one for a, the value probe one for v.
  EXPECT_EQ(before.ScanDelta(), 5 + 1 + 1);  // the checks are made again
}

TEST_F(RegistryEnumTest, StopFlagMakesEveryProbeReturnAtOnce) {
  SetSz(kHkcu, base_, "v", "c:\\stop.exe");
  SetSz(kHkcu, base_ + "\\a", "w", "c:\\stop.exe");
  // This entry would match the path looked up below, so an empty result there can only come from
  // the stop flag.
  Engine().startupTable.push_back({kHkcu, "k", "n", "c:\\stop.exe"});
  Engine().stopRequested = 1;
  const Counters before;

  EXPECT_EQ(ProbeKeyTree(*finding_, kHkcu, base_), "");
  EXPECT_EQ(ProbeSubkeys(*finding_, kHkcu, base_), "");
  EXPECT_EQ(ProbeKeyValues(*finding_, kHkcu, base_), "");
  EXPECT_EQ(ProbeStartupReferences(*finding_, "c:\\stop.exe"), "");
  CollectStartupValues(kHkcu, base_);
  // Still the entry pushed above: the collector of one key adds nothing when stopped, and it does
  // not clear the table.
  EXPECT_EQ(Engine().startupTable.size(), 1u);
  CollectStartupTable();
  // The collector of the whole table empties it even when stopped, so old entries do not outlive a
  // stopped collection.
  EXPECT_TRUE(Engine().startupTable.empty());

  EXPECT_TRUE(finding_->registryItems.empty());
  EXPECT_EQ(before.EvidenceDelta(), 0);
  EXPECT_EQ(before.ScanDelta(), 0);
  // Nothing was marked as seen either.
  Engine().stopRequested = 0;
  // Would come back empty if the stopped calls had marked these lines as seen.
  EXPECT_FALSE(ProbeKeyTree(*finding_, kHkcu, base_).empty());
}

// Entries follow a depth-first walk: a key's values, then each subkey with everything below it,
// hence s1, s1\deep, s2. Empty strings and types other than REG_SZ are left out, while a default
// value with text is kept under an empty name.
TEST_F(RegistryEnumTest, StartupCollectionWalksSubkeysAndKeepsNonEmptyStrings) {
  SetSz(kHkcu, base_, "one", "c:\\one.exe");
  SetSz(kHkcu, base_, "empty", "");
  SetValue(kHkcu, base_, "dw", REG_DWORD, DwordBytes(1));
  SetValue(kHkcu, base_, "exp", REG_EXPAND_SZ, SzBytes("%windir%\\x.exe"));
  SetValue(kHkcu, base_, "bin", REG_BINARY, {1, 2});
  // 261 bytes with the NUL, one more than fits, so it is dropped whole and not cut short.
  SetSz(kHkcu, base_, "long", std::string(260, 'l'));
  SetSz(kHkcu, base_ + "\\s1", "two", "c:\\two.exe");
  SetSz(kHkcu, base_ + "\\s1\\deep", "three", "rundll32.exe c:\\three.dll,Go");
  SetSz(kHkcu, base_ + "\\s2", "", "c:\\four.exe");
  // Shows that CollectStartupValues appends to what the table already holds.
  Engine().startupTable.push_back({kHklm, "kept", "n", "d"});

  CollectStartupValues(kHkcu, base_);

  const std::vector<StartupEntry> expected = {
      {kHklm, "kept", "n", "d"},
      {kHkcu, base_, "one", "c:\\one.exe"},
      {kHkcu, base_ + "\\s1", "two", "c:\\two.exe"},
      {kHkcu, base_ + "\\s1\\deep", "three", "rundll32.exe c:\\three.dll,Go"},
      {kHkcu, base_ + "\\s2", "", "c:\\four.exe"},
  };
  // A reference to the live table, so the size check after the absent key sees any entry that call
  // might add.
  const auto& table = Engine().startupTable;
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].root, expected[i].root);
    EXPECT_EQ(table[i].keyPath, expected[i].keyPath);
    EXPECT_EQ(table[i].valueName, expected[i].valueName);
    EXPECT_EQ(table[i].dataText, expected[i].dataText);
  }
  CollectStartupValues(kHkcu, base_ + "\\absent");
  EXPECT_EQ(table.size(), expected.size());
}

TEST_F(RegistryEnumTest, StartupTableCollectsTheFourKeysMachineThenUser) {
  // Every planted value name starts with this tag, which separates it from entries already in the
  // prefix.
  const std::string tag = "VyrTest_" + name_;
  // The user value is planted before the machine value, yet expected after it, so the result
  // cannot simply follow the planting order.
  PlantStartupValue(kHkcu, kRun, "", tag + "_cu_run", "c:\\cu_run.exe");
  PlantStartupValue(kHklm, kRun, "", tag + "_lm_run", "c:\\lm_run.exe");
  PlantStartupValue(kHklm, kRunOnce, "", tag + "_lm_once", "c:\\lm_once.exe");
  PlantStartupValue(kHkcu, kRunOnceEx, tag, tag + "_cu_onceex", "c:\\cu_onceex.exe");
  PlantStartupValue(kHklm, kRunServices, "", tag + "_lm_services", "c:\\lm_services.exe");
  // An empty string must not reach the table; the comparison of the whole list below would show
  // it.
  PlantStartupValue(kHkcu, kRunServices, "", tag + "_cu_empty", "");
  // Must be gone afterwards: CollectStartupTable rebuilds the table and does not add to it.
  Engine().startupTable.push_back({kHklm, "stale", "n", "d"});

  CollectStartupTable();

  std::vector<std::string> seen;
  for (const StartupEntry& entry : Engine().startupTable) {
    EXPECT_NE(entry.keyPath, "stale");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (entry.valueName.rfind(tag, 0) != 0) continue;  // what the prefix holds anyway
    seen.push_back(RootText(entry.root) + "|" + entry.keyPath + "|" + entry.valueName + "|" +
                   entry.dataText);
  }
  const std::vector<std::string> expected = {
      "HKLM|" + std::string(kRun) + "|" + tag + "_lm_run|c:\\lm_run.exe",
      "HKCU|" + std::string(kRun) + "|" + tag + "_cu_run|c:\\cu_run.exe",
      "HKLM|" + std::string(kRunOnce) + "|" + tag + "_lm_once|c:\\lm_once.exe",
      "HKCU|" + std::string(kRunOnceEx) + "\\" + tag + "|" + tag + "_cu_onceex|c:\\cu_onceex.exe",
      "HKLM|" + std::string(kRunServices) + "|" + tag + "_lm_services|c:\\lm_services.exe",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(RegistryEnumTest, StartupReferencesAreFoundByContainment) {
  // Filled by hand, so the lookup is tested without reading the registry.
  Engine().startupTable = {
      {kHklm, kRun, "Bad", "rundll32.exe C:\\Program Files\\Bad\\BAD.DLL,Start"},
      {kHkcu, kRun, "Good", "c:\\good\\good.exe"},
      {kHkcu, kRunOnce, "Again", "\"c:\\program files\\bad\\bad.dll\""},
  };
  const Counters before;

  // Matches anywhere in the data and ignores case, so both the rundll32 command line and the
  // quoted path are found. The items keep the data's own spelling.
  const std::string text = ProbeStartupReferences(*finding_, "C:\\PROGRAM FILES\\bad\\Bad.dll");

  const std::string first = std::string("HKLM\\") + kRun +
                            " \"Bad = rundll32.exe C:\\Program Files\\Bad\\BAD.DLL,Start\"\r\n";
  // The data brings its own quotes, which are kept inside the quotes of the display line, hence
  // the doubled one at the end.
  const std::string second =
      std::string("HKCU\\") + kRunOnce + " \"Again = \"c:\\program files\\bad\\bad.dll\"\"\r\n";
  EXPECT_EQ(text, first + second);
  ExpectItems(*finding_,
              {{kHklm, kRun, "Bad", "rundll32.exe C:\\Program Files\\Bad\\BAD.DLL,Start", first},
               {kHkcu, kRunOnce, "Again", "\"c:\\program files\\bad\\bad.dll\"", second}});
  EXPECT_EQ(before.EvidenceDelta(), 2);
  // Searching the table in memory does not count as a check.
  EXPECT_EQ(before.ScanDelta(), 0);

  // The same path in other letter case leads to the same two lines, which have already been seen.
  EXPECT_EQ(ProbeStartupReferences(*finding_, "c:\\program files\\bad\\bad.dll"), "");
  // An empty path must match nothing, although an empty string is contained in any text; otherwise
  // the Good entry would be recorded here.
  EXPECT_EQ(ProbeStartupReferences(*finding_, ""), "");
  EXPECT_EQ(ProbeStartupReferences(*finding_, "c:\\elsewhere.exe"), "");
  EXPECT_EQ(finding_->registryItems.size(), 2u);
}

TEST_F(RegistryEnumTest, SubkeyNameTooLongForTheBufferIsPassedOver) {
  // Wine's ANSI registry calls refuse paths of 260 characters or more, so long
  // names are created and given values relative to their parent's handle.
  MakeKey(kHkcu, base_);
  const win::UniqueKey parent = win::OpenKey(Root(kHkcu), base_);
  ASSERT_TRUE(parent);
  // Returns an empty handle when the registry refuses the name, which lets the test skip instead
  // of fail.
  auto child = [&](const std::string& name) {
    HKEY key = nullptr;
    const LONG r = RegCreateKeyExA(parent.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr);
    return r == ERROR_SUCCESS ? win::UniqueKey(key) : win::UniqueKey();
  };
  // 255 characters and the NUL need 256 bytes, one more than the name buffer holds.
  const std::string tooLong(255, 'd');
  const win::UniqueKey hidden = child(tooLong);
  if (!hidden) GTEST_SKIP() << "the registry refuses a subkey name of 255 characters";
  const std::string data = "c:\\hidden.exe";
  ASSERT_EQ(
      RegSetValueExA(hidden.get(), "hidden", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>(data.size() + 1)),
      ERROR_SUCCESS);
  // The names a and z sort on either side of the long one, so finding z proves that the
  // enumeration goes on past it.
  MakeKey(kHkcu, base_ + "\\a");
  SetSz(kHkcu, base_ + "\\z", "after", "c:\\after.exe");
  const std::string k = Key(kHkcu);

  const Counters before;
  EXPECT_EQ(ProbeKeyTree(*finding_, kHkcu, base_),
            k + "\r\n" + k + "\\a\r\n" + k + "\\z\r\n" + k + "\\z \"after\"\r\n");
  // Base, a and z opened; three subkeys enumerated; one value.
  EXPECT_EQ(before.ScanDelta(), 3 + 3 + 1);

  CollectStartupValues(kHkcu, base_);
  // The value in the long-named key is not collected, while the one in z after it is.
  ASSERT_EQ(Engine().startupTable.size(), 1u);
  EXPECT_EQ(Engine().startupTable[0].valueName, "after");

  // The longest name that fits: 254 characters and the NUL.
  const std::string fits(254, 'c');
  ASSERT_TRUE(child(fits));
  // Forgets the evidence of a and z, which would otherwise be passed over as seen, and sets the
  // scan counter back to zero for the absolute check at the end.
  ResetState();
  auto second = NewFinding("Subkeys");
  EXPECT_EQ(ProbeSubkeys(*second, kHkcu, base_),
            k + "\\a\r\n" + k + "\\" + fits + "\r\n" + k + "\\z\r\n");
  // Four subkeys are enumerated, though only three are reported: the one that is too long still
  // counts as a check.
  EXPECT_EQ(Engine().scanCounter.load(), 4);
}

}  // namespace
}  // namespace vyr
