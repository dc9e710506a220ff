// The registry repair operations and the key access-list change against the
// registry of the Wine prefix. Every test plants under Software\VyrTest\<test>
// of HKCU and HKLM, under Services\VyrTest<test> and HKCC\VyrTest<test>, and
// removes all of it (opening up any access list a test locked) in TearDown.
//
// Wine checks a key's access list when a handle is opened: an empty list
// refuses a value write and the deletion of the key (though not the owner's
// READ_CONTROL and WRITE_DAC), and the process token holds INTERACTIVE, so
// the one-entry list of GrantKeyFullAccess lets the repair through. That gives
// real keys that survive a deletion attempt.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <optional>
#include <string>
#include <vector>

#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/registry_repair.h"

namespace vyr {
namespace {

// Runs the repair operations on keys and values planted in the live registry and reads back what
// is gone, changed or untouched. A test plants through MakeKey and SetValue, may restrict a key
// with Lock or MakeReadOnly, calls the repair, and compares through KeyExists, ReadValue and
// ReadDacl. Planting comes before locking, since MakeKey asks for full access, and a locked key
// must be opened with SetDacl before its values can be read. The fixture sets Engine().ntFamily,
// which decides whether a deletion may change an access list, and puts it back.
constexpr uint32_t kHkcu = 0x80000001u;
// Short names for the item targets, to keep the table rows readable. An empty value name does not
// tell a key item from a default-value item; the target does.
constexpr RegistryTarget kKeyItem = RegistryTarget::kKey;
constexpr RegistryTarget kDefault = RegistryTarget::kDefaultValue;
constexpr RegistryTarget kValue = RegistryTarget::kNamedValue;
constexpr uint32_t kHklm = 0x80000002u;
constexpr uint32_t kHkcc = 0x80000005u;
constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

// Items carry the root as a 32-bit number while the registry calls want an HKEY, so each helper
// below converts through here.
HKEY Root(uint32_t root) {
  return win::RootKey(root);
}

// The characters without a terminator, the form in which ReadValue hands back a REG_SZ value. Use
// it for expected strings and SzBytes for planted ones.
std::vector<BYTE> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}
// The stored size of a REG_SZ counts its NUL, so "keep" is planted as 5 bytes.
std::vector<BYTE> SzBytes(std::string_view text) {
  std::vector<BYTE> bytes = Bytes(text);
  bytes.push_back(0);
  return bytes;
}
// Lowest byte first, as a REG_DWORD is stored: 99 becomes 63 00 00 00 in hexadecimal and
// 0xFFFFFFF9 becomes F9 FF FF FF.
std::vector<BYTE> DwordBytes(DWORD v) {
  return {BYTE(v & 0xFF), BYTE((v >> 8) & 0xFF), BYTE((v >> 16) & 0xFF), BYTE(v >> 24)};
}

// Equality covers the type as well as the bytes, so a restore that wrote the right data under
// another type would fail the comparison.
struct Value {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

// GoogleTest prints values through this in failure messages. The cast to int matters because a
// BYTE would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Value& v) {
  os << "type " << v.type << " [";
  for (BYTE b : v.data) os << ' ' << int(b);
  return os << " ]";
}

// REG_SZ data as the text up to its first NUL: Wine adds a terminator to a
// string written without one, so only the characters can be compared.
Value Normalized(Value v) {
  // Other types pass through untouched, so the expected REG_MULTI_SZ and REG_EXPAND_SZ data keep
  // their trailing zeros.
  if (v.type == REG_SZ) {
    std::size_t end = 0;
    while (end < v.data.size() && v.data[end] != 0) ++end;
    // Cuts at the first NUL: the 5 bytes of a planted "keep" become 4. Without a NUL, end equals
    // the size and nothing changes.
    v.data.resize(end);
  }
  return v;
}

// A path below a deleted parent is reported as not found too, so Evil\A\B can be checked after
// Evil is gone.
bool KeyExists(uint32_t root, const std::string& path) {
  HKEY key = nullptr;
  const LONG r = RegOpenKeyExA(Root(root), path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r != ERROR_FILE_NOT_FOUND;  // a locked key is there too
}

// Returns nullopt for a missing key, a key that refuses the open and a missing value alike. A test
// that has to tell these apart checks KeyExists or opens the access list first.
std::optional<Value> ReadValue(uint32_t root, const std::string& path, const std::string& name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(Root(root), path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const win::UniqueKey key(opened);
  // A null name addresses the key's default value.
  const char* valueName = name.empty() ? nullptr : name.c_str();
  Value v;
  DWORD size = 0;
  // Asks for the type and size alone. Data of zero length succeeds here with size 0.
  if (RegQueryValueExA(key.get(), valueName, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  v.data.resize(size);
  // For zero-length data the pointer may be null, which makes this a second size query. It still
  // succeeds, so an empty value comes back as a Value without bytes and not as nullopt.
  if (RegQueryValueExA(key.get(), valueName, nullptr, &v.type, v.data.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The call has put the number of bytes it delivered into size, so the buffer is cut to that.
  v.data.resize(size);
  return Normalized(v);
}

// ---- access lists ----------------------------------------------------------

// A key's DACL: whether one is present, and the list's bytes.
struct Dacl {
  // Needed besides the bytes, because a present but null list has no bytes either and means the
  // opposite of an empty one: null grants everything, while an empty list is an 8-byte header that
  // grants nothing.
  bool present = false;
  std::vector<BYTE> bytes;
  bool operator==(const Dacl&) const = default;
};

// Works on the descriptor bytes alone, so it serves both for what ReadDacl fetched and for the
// previous descriptor GrantKeyFullAccess hands out. An empty or unreadable descriptor gives
// nullopt.
std::optional<Dacl> DaclOfDescriptor(const std::vector<BYTE>& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  // The API takes a non-const pointer although it just looks the list up.
  auto* sd = const_cast<BYTE*>(descriptor.data());
  if (descriptor.empty() || !GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted))
    return std::nullopt;
  Dacl dacl;
  dacl.present = present != FALSE;
  if (present && acl) {
    const auto* bytes = reinterpret_cast<const BYTE*>(acl);
    // acl points into the descriptor, so the bytes are copied out. AclSize covers the whole list
    // with its header, which makes the later comparison byte for byte.
    dacl.bytes.assign(bytes, bytes + acl->AclSize);
  }
  return dacl;
}

// Asks for READ_CONTROL and nothing more, because that is what the owner keeps on a locked key; a
// wider open would be refused there.
std::optional<Dacl> ReadDacl(uint32_t root, const std::string& path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(Root(root), path.c_str(), 0, READ_CONTROL, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const win::UniqueKey key(opened);
  DWORD size = 0;
  // Expected to fail for want of a buffer while it stores the needed size. Its result is ignored,
  // and a size still 0 is caught below.
  RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> descriptor(size);
  if (size == 0 || RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                     &size) != ERROR_SUCCESS)
    return std::nullopt;
  return DaclOfDescriptor(descriptor);
}

// Sets the key's DACL; a null list opens the key to everyone.
bool SetDacl(uint32_t root, const std::string& path, PACL acl) {
  HKEY opened = nullptr;
  // WRITE_DAC alone, for the same reason as READ_CONTROL in ReadDacl: this open must succeed on a
  // key that Lock has closed, or the key could not be opened up again.
  if (RegOpenKeyExA(Root(root), path.c_str(), 0, WRITE_DAC, &opened) != ERROR_SUCCESS) return false;
  const win::UniqueKey key(opened);
  // An absolute descriptor: it holds a pointer to the caller's list, not a copy, so the list has
  // to stay alive until RegSetKeySecurity returns.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  // The TRUE says that a list is present. Together with a null acl that is what grants everyone
  // access.
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
}

// An empty list: no access for anyone but the owner's own READ_CONTROL and
// WRITE_DAC.
void Lock(uint32_t root, const std::string& path) {
  // The bare header is the whole list: its 8 bytes are enough for InitializeAcl when no entry
  // follows.
  ACL acl;
  // A failed ASSERT leaves this helper and not the test that called it. The test is marked as
  // failed but goes on.
  ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
  ASSERT_TRUE(SetDacl(root, path, &acl)) << path;
}

// Everyone may read, nobody may write: a list that differs from the default.
void MakeReadOnly(uint32_t root, const std::string& path) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(
      AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  // DWORD elements give the list the alignment it needs. The 64 bytes are ample: 8 for the header,
  // 8 for the entry's header and mask, and 12 for the Everyone identifier make 28.
  std::vector<DWORD> buffer(16);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  // The result is kept in a variable so that the identifier is freed before an assertion can leave
  // the function. Freeing it is fine by then, as the entry holds its own copy.
  const bool built = InitializeAcl(acl, buffer.size() * sizeof(DWORD), ACL_REVISION) &&
                     AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
  FreeSid(everyone);
  ASSERT_TRUE(built);
  ASSERT_TRUE(SetDacl(root, path, acl)) << path;
}

// Removes root\path and everything below it, whatever access lists it has.
void ForceRemoveTree(uint32_t root, const std::string& path) {
  // Must come first, since a locked key could not be opened for listing. The result is ignored: on
  // a missing key the remaining steps simply find nothing.
  SetDacl(root, path, nullptr);
  HKEY opened = nullptr;
  if (RegOpenKeyExA(Root(root), path.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
    const win::UniqueKey key(opened);
    std::vector<std::string> names;
    std::string name;
    win::SubkeyList subkeys(key.get());
    // The names are gathered before anything is deleted, because registry enumeration goes by
    // index and a deletion in between would shift the subkeys still to come.
    for (LONG result; (result = subkeys.Next(name)) != ERROR_NO_MORE_ITEMS;) {
      if (result == ERROR_SUCCESS && !name.empty()) names.push_back(name);
    }
    // Each subkey may have a list of its own, so the recursion opens and removes it on its own.
    // For Evil with a locked subkey, Evil is opened, then Locked is opened and deleted, and then
    // Evil goes.
    for (const std::string& sub : names) ForceRemoveTree(root, path + "\\" + sub);
  }
  // Outside the block above, so the handle on the key is already closed when it is deleted.
  SHDeleteKeyA(Root(root), path.c_str());
}

// ---- fixture ---------------------------------------------------------------

class RegistryRepairTest : public ::testing::Test {
 protected:
  // Runs each test as on an NT system unless a table row says otherwise, because the access-list
  // change before a deletion depends on ntFamily.
  void SetUp() override {
    savedFamily_ = Engine().ntFamily;
    Engine().ntFamily = 1;
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = "Software\\VyrTest\\" + name_;
    service_ = std::string(kServices) + "\\VyrTest" + name_;
    // Clears what an aborted earlier run left behind. The paths have to be set by now: with base_
    // still empty, ForceRemoveTree would be pointed at the root key itself.
    RemovePlanted();
  }

  void TearDown() override {
    RemovePlanted();
    // Engine() is shared by the tests of the process, so the value found in SetUp goes back.
    Engine().ntFamily = savedFamily_;
  }

  // Covers each place a test may plant in, whether it did or not; removing an absent tree does
  // nothing.
  void RemovePlanted() {
    for (uint32_t root : {kHkcu, kHklm}) ForceRemoveTree(root, base_);
    ForceRemoveTree(kHklm, service_);
    ForceRemoveTree(kHkcc, "VyrTest" + name_);
  }

  // Creates missing parents as well and simply opens a key that exists, so SetValue can call it
  // each time. It asks for KEY_ALL_ACCESS and therefore fails on a key that Lock or MakeReadOnly
  // has restricted.
  void MakeKey(uint32_t root, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(Root(root), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(key);
  }

  void SetValue(uint32_t root, const std::string& path, const std::string& name, DWORD type,
                const std::vector<BYTE>& data) {
    MakeKey(root, path);
    const win::UniqueKey key = win::OpenKey(Root(root), path);
    ASSERT_TRUE(key) << path;
    // The bytes are written as given and no terminator is added, so a string has to come from
    // SzBytes. An empty name sets the default value.
    ASSERT_EQ(RegSetValueExA(key.get(), name.empty() ? nullptr : name.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
  }

  int savedFamily_ = 0;
  std::string name_;
  std::string base_;
  std::string service_;
};

// ---- the operation an item asks for ---------------------------------------

TEST(RegistryRepairOperationTest, FollowsTheTargetAndTheReplacement) {
  // The target decides first. For a value, an empty replacement means deletion and other text
  // means restoring; the null marker is not empty, so it restores too.
  struct Case {
    RegistryTarget target;
    const char* replacement;
    RegistryOperation expected;
  };
  const Case cases[] = {
      {kKeyItem, "", RegistryOperation::kDeleteKey},
      {kKeyItem, "clean", RegistryOperation::kDeleteKey},  // the replacement is not read
      {kDefault, "", RegistryOperation::kDeleteDefaultValue},
      {kDefault, "clean", RegistryOperation::kRestoreDefaultValue},
      {kValue, "", RegistryOperation::kDeleteValue},
      {kValue, "clean", RegistryOperation::kRestoreValue},
      {kValue, "$VYR_NULL$", RegistryOperation::kRestoreValue},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegistryOperationFor(c.target, c.replacement), c.expected)
        << "target " << static_cast<int>(c.target) << " replacement '" << c.replacement << "'";
  }
}

// Leading blanks, one sign and then digits up to the first other character are read, and text
// without digits gives 0. "- 3" is 0 because the sign must stand directly before a digit.
TEST(RegistryRepairOperationTest, DwordFromText) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Results are clamped to the 32-bit signed range: 2147483648 gives 2147483647. The lower limit
  // is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus is
  // applied.
  const Case cases[] = {
      {"12", 12},
      {"12a", 12},
      {"  \t-7", -7},
      {"+5", 5},
      {"", 0},
      {"abc", 0},
      {"- 3", 0},
      {"-", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(DwordFromText(c.text), c.expected) << "'" << c.text << "'";
}

// Letter case does not count, the match may start anywhere in the path, and the Services key
// itself matches. CurrentControlSet and ControlSet001 to 003 are accepted, while 004 is not.
TEST(RegistryRepairOperationTest, ServiceKeyPaths) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"SYSTEM\\CurrentControlSet\\Services\\Evil", true},
      {"system\\controlset001\\services\\evil", true},
      {"SYSTEM\\ControlSet002\\Services\\Evil", true},
      {"SyStEm\\CONTROLSET003\\sErViCeS\\Evil\\Parameters", true},
      {"SYSTEM\\CurrentControlSet\\Services", true},
      {"Software\\Evil\\SYSTEM\\CurrentControlSet\\Services\\x", true},  // plain containment
      {"SYSTEM\\ControlSet004\\Services\\Evil", false},
      {"SYSTEM\\CurrentControlSet\\Control\\Evil", false},
      {"Software\\Evil", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsServiceKeyPath(c.path), c.expected) << c.path;
}

// A path made of nothing but backslashes names the root key itself. What that means for a key item
// is checked in KeyItemWithoutAPathLeavesTheRootAlone.
TEST(RegistryRepairOperationTest, NamesSubkey) {
  EXPECT_FALSE(NamesSubkey(""));
  EXPECT_FALSE(NamesSubkey("\\"));
  EXPECT_FALSE(NamesSubkey("\\\\\\"));
  EXPECT_TRUE(NamesSubkey("Software"));
  EXPECT_TRUE(NamesSubkey("\\Software\\"));
}

// ---- values ------------------------------------------------------------------

TEST_F(RegistryRepairTest, ValueOperations) {
  // A restore goes by the type found in the registry: a string takes the text, a dword the parsed
  // number, a binary the raw characters. Other types are left alone, and an absent value is not
  // created.
  struct Case {
    const char* what;
    uint32_t root;
    std::optional<Value> planted;  // the value the item names, before the repair
    const char* valueName;
    RegistryTarget target;
    const char* replacement;
    std::optional<Value> expected;  // after the repair; nullopt: absent
  };
  // Planted strings end in a NUL while the expected ones below do not, since ReadValue cuts it
  // off.
  const Value sz{REG_SZ, SzBytes("C:\\evil.exe")};
  const Value dword{REG_DWORD, DwordBytes(99)};
  const Value expand{REG_EXPAND_SZ, SzBytes("%TEMP%\\evil.exe")};
  // In the rows with numbers, "12a" is read as 12 and stored as 0C 00 00 00, and " -7" as F9 FF FF
  // FF. The \x01 in the binary row ends before the z, which is no hexadecimal digit, so four bytes
  // are written.
  const Case cases[] = {
      {"delete named string", kHkcu, sz, "Evil", kValue, "", std::nullopt},
      {"delete named dword", kHklm, dword, "Evil", kValue, "", std::nullopt},
      {"delete named value without data text", kHkcu, Value{REG_BINARY, {1, 2}}, "Evil", kValue, "",
       std::nullopt},
      {"delete default value", kHkcu, sz, "", kDefault, "", std::nullopt},
      // No data text to tell it by: the target alone keeps the key (and the
      // sibling value the loop checks) alive.
      {"delete an empty default string, not its key", kHkcu, Value{REG_SZ, {0}}, "", kDefault, "",
       std::nullopt},
      {"delete an empty default binary, not its key", kHkcu, Value{REG_BINARY, {}}, "", kDefault,
       "", std::nullopt},
      {"delete a value that is gone", kHkcu, std::nullopt, "Evil", kValue, "", std::nullopt},
      {"restore string", kHkcu, sz, "Evil", kValue, "C:\\clean.exe",
       Value{REG_SZ, Bytes("C:\\clean.exe")}},
      {"restore string to empty", kHklm, sz, "Evil", kValue, "$VYR_NULL$", Value{REG_SZ, {}}},
      {"null marker is exact", kHkcu, sz, "Evil", kValue, "$vyr_null$",
       Value{REG_SZ, Bytes("$vyr_null$")}},
      {"restore dword stops at a letter", kHkcu, dword, "Evil", kValue, "12a",
       Value{REG_DWORD, DwordBytes(12)}},
      {"restore dword to empty is 0", kHklm, dword, "Evil", kValue, "$VYR_NULL$",
       Value{REG_DWORD, DwordBytes(0)}},
      {"restore negative dword", kHkcu, dword, "Evil", kValue, " -7",
       Value{REG_DWORD, DwordBytes(0xFFFFFFF9u)}},
      {"restore binary takes the raw characters", kHkcu, Value{REG_BINARY, {0xDE, 0xAD}}, "Evil",
       kValue, "AB\x01z", Value{REG_BINARY, {'A', 'B', 1, 'z'}}},
      {"restore binary does not read hexadecimal", kHkcu, Value{REG_BINARY, {0xDE, 0xAD}}, "Evil",
       kValue, "be,ef", Value{REG_BINARY, Bytes("be,ef")}},
      {"restore binary to empty", kHkcu, Value{REG_BINARY, {0xDE}}, "Evil", kValue, "$VYR_NULL$",
       Value{REG_BINARY, {}}},
      {"restore expandable string leaves it", kHkcu, expand, "Evil", kValue, "C:\\clean.exe",
       Normalized(expand)},
      {"restore multi string leaves it", kHkcu, Value{REG_MULTI_SZ, {'a', 0, 0}}, "Evil", kValue,
       "b", Value{REG_MULTI_SZ, {'a', 0, 0}}},
      {"restore a value that is gone does not make it", kHkcu, std::nullopt, "Evil", kValue,
       "clean", std::nullopt},
      {"restore default value", kHklm, sz, "", kDefault, "C:\\clean.exe",
       Value{REG_SZ, Bytes("C:\\clean.exe")}},
  };
  const Value sibling{REG_SZ, Bytes("keep")};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A key per row, so that no row sees what an earlier one left.
    const std::string key = base_ + "\\" + std::to_string(index++);
    // Does two jobs: it creates the key for the rows that plant no value, and it shows afterwards
    // that the repair neither removed the key nor touched another value.
    SetValue(c.root, key, "Sibling", REG_SZ, SzBytes("keep"));
    if (c.planted) SetValue(c.root, key, c.valueName, c.planted->type, c.planted->data);

    // 1 is expected in each row, also where the value was gone before or its type is left alone;
    // neither counts as a failure.
    EXPECT_EQ(
        RepairRegistryItem(c.root, key, c.valueName, c.target, c.replacement, Wow64View::kNone), 1);
    EXPECT_EQ(ReadValue(c.root, key, c.valueName), c.expected);
    EXPECT_EQ(ReadValue(c.root, key, "Sibling"), sibling);
  }
}

TEST_F(RegistryRepairTest, ValueOperationsOnAMissingKeyCreateNothing) {
  const std::string key = base_ + "\\Missing";
  // Makes the parent, so that the last level alone is missing and a repair that created keys would
  // have succeeded in doing so.
  MakeKey(kHkcu, base_);
  EXPECT_EQ(RepairRegistryItem(kHkcu, key, "Evil", kValue, "", Wow64View::kNone), 1);
  EXPECT_EQ(RepairRegistryItem(kHkcu, key, "", kDefault, "", Wow64View::kNone), 1);
  EXPECT_EQ(RepairRegistryItem(kHkcu, key, "Evil", kValue, "clean", Wow64View::kNone), 1);
  EXPECT_EQ(RepairRegistryItem(kHkcu, key, "", kDefault, "clean", Wow64View::kNone), 1);
  // Deleting and restoring both have to open the key without creating it.
  EXPECT_FALSE(KeyExists(kHkcu, key));
}

// ---- keys --------------------------------------------------------------------

TEST_F(RegistryRepairTest, KeyOperations) {
  // Each row plants the same small tree and names one key in it; gone and kept list what must be
  // absent and present afterwards.
  struct Case {
    const char* what;
    uint32_t root;
    const char* itemKey;  // below the case's key
    const char* replacement;
    std::vector<const char*> gone;  // below the case's key
    std::vector<const char*> kept;
  };
  const Case cases[] = {
      {"key tree", kHkcu, "Evil", "", {"Evil", "Evil\\A", "Evil\\A\\B"}, {"Other"}},
      {"key tree below HKLM", kHklm, "Evil", "", {"Evil", "Evil\\A\\B"}, {"Other"}},
      {"replacement of a key item is not used", kHkcu, "Evil", "clean", {"Evil"}, {"Other"}},
      {"subkey item names the subkey itself", kHkcu, "Evil\\A", "", {"Evil\\A"}, {"Evil", "Other"}},
      {"a key that is gone", kHkcu, "Gone", "", {"Gone"}, {"Evil\\A\\B", "Other"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = base_ + "\\" + std::to_string(index++);
    SetValue(c.root, key + "\\Evil", "Run", REG_SZ, SzBytes("evil.exe"));
    // Creating B makes A on the way, which gives a tree two levels deep below Evil to delete.
    SetValue(c.root, key + "\\Evil\\A\\B", "", REG_DWORD, DwordBytes(1));
    MakeKey(c.root, key + "\\Other");

    // A key that was absent from the start also gives 1, as a missing value does.
    EXPECT_EQ(RepairRegistryItem(c.root, key + "\\" + c.itemKey, "", kKeyItem, c.replacement,
                                 Wow64View::kNone),
              1);
    for (const char* sub : c.gone) EXPECT_FALSE(KeyExists(c.root, key + "\\" + sub)) << sub;
    for (const char* sub : c.kept) EXPECT_TRUE(KeyExists(c.root, key + "\\" + sub)) << sub;
  }
}

TEST_F(RegistryRepairTest, ServiceKeyIsDisabledBeforeItIsDeleted) {
  // A subkey nobody may delete keeps the key alive, so the "Start" written
  // before the deletion can be seen.
  SetValue(kHklm, service_, "Start", REG_DWORD, DwordBytes(2));
  MakeKey(kHklm, service_ + "\\Locked");
  // Locked last, because the calls above need full access to the keys they create.
  Lock(kHklm, service_ + "\\Locked");

  // 0 reports that the key is still there. The access-list change covers the named key and does
  // not reach the locked subkey.
  EXPECT_EQ(RepairRegistryItem(kHklm, service_, "", kKeyItem, "", Wow64View::kNone), 0);
  EXPECT_TRUE(KeyExists(kHklm, service_));
  // Start went from 2 (automatic) to 4 (disabled), so a service whose key cannot be deleted yet at
  // least does not start again.
  EXPECT_EQ(ReadValue(kHklm, service_, "Start"), (Value{REG_DWORD, DwordBytes(4)}));

  // Once the subkey can go, the retry removes the service key.
  SetDacl(kHklm, service_ + "\\Locked", nullptr);
  EXPECT_EQ(RepairRegistryItem(kHklm, service_, "", kKeyItem, "", Wow64View::kNone), 1);
  EXPECT_FALSE(KeyExists(kHklm, service_));
}

// The counterpart of the service test: the same locked subkey keeps the key alive, but the path is
// not a service path and so no Start may appear.
TEST_F(RegistryRepairTest, KeyOutsideTheServicesGetsNoStartValue) {
  const std::string key = base_ + "\\Evil";
  MakeKey(kHklm, key + "\\Locked");
  Lock(kHklm, key + "\\Locked");

  EXPECT_EQ(RepairRegistryItem(kHklm, key, "", kKeyItem, "", Wow64View::kNone), 0);
  EXPECT_TRUE(KeyExists(kHklm, key));
  EXPECT_EQ(ReadValue(kHklm, key, "Start"), std::nullopt);
}

// ---- locked keys and the access list ---------------------------------------

TEST_F(RegistryRepairTest, LockedKeyGivesWayOnlyWithTheAccessListChange) {
  // The locked key refuses an ordinary open. A deletion on NT gets through by replacing the access
  // list for a while; on 9x and for a restore that step is not taken, and the item fails.
  struct Case {
    const char* what;
    int ntFamily;
    const char* valueName;
    RegistryTarget target;
    const char* replacement;
    int expected;
    bool keyGone;
    std::optional<Value> valueAfter;  // read once the test opened the key again
  };
  const Value planted{REG_SZ, Bytes("evil")};
  const Case cases[] = {
      {"delete key, NT", 1, "", kKeyItem, "", 1, true, std::nullopt},
      {"delete key, 9x", 0, "", kKeyItem, "", 0, false, planted},
      {"delete value, NT", 1, "Evil", kValue, "", 1, false, std::nullopt},
      {"delete value, 9x", 0, "Evil", kValue, "", 0, false, planted},
      {"delete default value, NT", 1, "", kDefault, "", 1, false, std::nullopt},
      {"restore makes no access-list change", 1, "Evil", kValue, "clean", 0, false, planted},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine().ntFamily = c.ntFamily;
    const std::string key = base_ + "\\" + std::to_string(index++);
    // Planted before the lock, which would refuse the write.
    SetValue(kHkcu, key, c.valueName, REG_SZ, SzBytes("evil"));
    Lock(kHkcu, key);
    const std::optional<Dacl> locked = ReadDacl(kHkcu, key);
    // Without this check a failed read would compare nullopt with nullopt further down and pass.
    ASSERT_TRUE(locked);

    EXPECT_EQ(
        RepairRegistryItem(kHkcu, key, c.valueName, c.target, c.replacement, Wow64View::kNone),
        c.expected);
    if (c.keyGone) {
      EXPECT_FALSE(KeyExists(kHkcu, key));
      continue;
    }
    // A surviving key has exactly the list it had, so it is still locked.
    EXPECT_EQ(ReadDacl(kHkcu, key), locked);
    // While the key is locked this is nullopt whether or not the value still exists, which is why
    // the key is opened next and read again.
    EXPECT_EQ(ReadValue(kHkcu, key, c.valueName), std::nullopt) << "still locked";
    SetDacl(kHkcu, key, nullptr);
    EXPECT_EQ(ReadValue(kHkcu, key, c.valueName), c.valueAfter);
  }
}

TEST_F(RegistryRepairTest, KeyThatSurvivesGetsItsAccessListBack) {
  const std::string key = base_ + "\\Evil";
  // The locked subkey makes the deletion fail after the access list of Evil has been changed,
  // which is the path where the old list has to come back.
  MakeKey(kHkcu, key + "\\Locked");
  Lock(kHkcu, key + "\\Locked");
  // Comes after the subkey is made, since a read-only key takes no new subkeys. The list differs
  // both from the default and from the one the repair grants, so neither could pass for it.
  MakeReadOnly(kHkcu, key);
  const std::optional<Dacl> before = ReadDacl(kHkcu, key);
  ASSERT_TRUE(before);

  EXPECT_EQ(RepairRegistryItem(kHkcu, key, "", kKeyItem, "", Wow64View::kNone), 0);
  EXPECT_TRUE(KeyExists(kHkcu, key));
  EXPECT_EQ(ReadDacl(kHkcu, key), before);
}

TEST_F(RegistryRepairTest, GrantKeyFullAccessAndPutBack) {
  const std::string key = base_ + "\\Evil";
  MakeKey(kHkcu, key);
  MakeReadOnly(kHkcu, key);
  const std::optional<Dacl> before = ReadDacl(kHkcu, key);
  ASSERT_TRUE(before);

  std::vector<BYTE> previous;
  EXPECT_EQ(GrantKeyFullAccess(Root(kHkcu), key, Wow64View::kNone, previous), 1);
  // previous holds a whole security descriptor, not a bare list, so it is parsed before the
  // comparison.
  EXPECT_EQ(DaclOfDescriptor(previous), before);

  // One entry: INTERACTIVE (S-1-5-4) allowed KEY_ALL_ACCESS, in a list of
  // the identifier's length + 16 bytes.
  const std::optional<Dacl> granted = ReadDacl(kHkcu, key);
  ASSERT_TRUE(granted && granted->present);
  // Points into granted, which has to stay alive while the entries are examined.
  const auto* acl = reinterpret_cast<const ACL*>(granted->bytes.data());
  ASSERT_EQ(acl->AceCount, 1);
  EXPECT_EQ(acl->AclRevision, ACL_REVISION);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(const_cast<ACL*>(acl), 0, &ace));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<DWORD>(KEY_ALL_ACCESS));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID interactive = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &interactive));
  // SidStart is the first DWORD of the identifier stored inside the entry, so its address serves
  // as the SID pointer.
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), interactive));
  // The 16 bytes are 8 for the list header, 4 for the entry header and 4 for the mask. With the
  // 12-byte INTERACTIVE identifier the list has 28.
  EXPECT_EQ(acl->AclSize, GetLengthSid(interactive) + 16);
  FreeSid(interactive);

  // Completes the pair: the saved descriptor goes back, and the list must match the first reading
  // byte for byte.
  EXPECT_TRUE(PutBackKeyAccess(Root(kHkcu), key, Wow64View::kNone, previous));
  EXPECT_EQ(ReadDacl(kHkcu, key), before);
}

TEST_F(RegistryRepairTest, ScopedKeyFullAccessPutsBackAtTheEnd) {
  const std::string key = base_ + "\\Evil";
  MakeKey(kHkcu, key);
  Lock(kHkcu, key);
  const std::optional<Dacl> before = ReadDacl(kHkcu, key);
  {
    // It has to be a named object: a temporary would be destroyed at the end of the statement and
    // put the old list back at once.
    const ScopedKeyFullAccess access(Root(kHkcu), key, Wow64View::kNone);
    EXPECT_TRUE(access.Replaced());
    EXPECT_NE(ReadDacl(kHkcu, key), before);
    HKEY opened = nullptr;
    // The empty list refuses this access, so a successful open shows that the new list is in
    // force.
    ASSERT_EQ(RegOpenKeyExA(Root(kHkcu), key.c_str(), 0, KEY_SET_VALUE, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  EXPECT_EQ(ReadDacl(kHkcu, key), before);
  HKEY opened = nullptr;
  // Checks the effect as well as the bytes: the key refuses writers again once the scope has
  // ended.
  EXPECT_EQ(RegOpenKeyExA(Root(kHkcu), key.c_str(), 0, KEY_SET_VALUE, &opened),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryRepairTest, GrantKeyFullAccessRefusals) {
  // Starts with a byte in it to show that a refused call empties the buffer, so a caller cannot
  // put back something stale.
  std::vector<BYTE> previous{1};
  EXPECT_EQ(GrantKeyFullAccess(Root(kHkcu), base_ + "\\Missing", Wow64View::kNone, previous), 0);
  EXPECT_TRUE(previous.empty());
  EXPECT_FALSE(PutBackKeyAccess(Root(kHkcu), base_ + "\\Missing", Wow64View::kNone, {1, 2, 3}));

  // The root key's own list is never touched.
  const std::optional<Dacl> rootBefore = ReadDacl(kHkcu, "");
  for (const char* path : {"", "\\"}) {
    previous = {1};
    EXPECT_EQ(GrantKeyFullAccess(Root(kHkcu), path, Wow64View::kNone, previous), 0)
        << "'" << path << "'";
    EXPECT_TRUE(previous.empty());
  }
  EXPECT_EQ(ReadDacl(kHkcu, ""), rootBefore);
  EXPECT_FALSE(PutBackKeyAccess(Root(kHkcu), base_, Wow64View::kNone, {}));  // nothing saved
}

// ---- items that cannot be applied --------------------------------------------

TEST_F(RegistryRepairTest, ItemWithoutAPredefinedRootReportsFailure) {
  // The same path exists below HKCU, so the failures that follow come from the root number and not
  // from a missing key, which would be reported as 1.
  SetValue(kHkcu, base_, "Evil", REG_SZ, SzBytes("evil"));
  // 0x80000004 and 0x80000006 are predefined handles of Windows (performance and dynamic data),
  // but the repair does not accept them as roots.
  for (uint32_t root : {0u, 0x80000004u, 0x80000006u, 0x12345678u}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(RepairRegistryItem(root, base_, "", kKeyItem, "", Wow64View::kNone), 0);
    EXPECT_EQ(RepairRegistryItem(root, base_, "Evil", kValue, "", Wow64View::kNone), 0);
    EXPECT_EQ(RepairRegistryItem(root, base_, "Evil", kValue, "clean", Wow64View::kNone), 0);
  }
}

TEST_F(RegistryRepairTest, KeyItemWithoutAPathLeavesTheRootAlone) {
  // HKCC holds least of the prefix, should the guard ever fail.
  const std::string sentinel = "VyrTest" + name_;
  HKEY created = nullptr;
  // Also the test's probe for the root itself: where the sentinel cannot be made there is nothing
  // to observe, so the test is skipped.
  if (RegCreateKeyExA(Root(kHkcc), sentinel.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS)
    GTEST_SKIP() << "no HKEY_CURRENT_CONFIG in this prefix";
  RegCloseKey(created);
  for (const char* path : {"", "\\", "\\\\"}) {
    EXPECT_EQ(RepairRegistryItem(kHkcc, path, "", kKeyItem, "", Wow64View::kNone), 0)
        << "'" << path << "'";
    // The sentinel sits directly below the root, so it would be among the keys lost if an empty
    // path were taken as the root's whole tree.
    EXPECT_TRUE(KeyExists(kHkcc, sentinel));
  }
}

}  // namespace
}  // namespace vyr
