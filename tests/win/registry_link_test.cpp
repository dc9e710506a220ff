// Registry symbolic links on the way to a key and in its tree:
// win::KeyPathHasLink, win::KeyTreeHoldsLink, the tree deletion that never
// follows one, and the registry repair refusing to act through one. Every
// test plants under Software\VyrTest\Link<test> of HKCU and HKLM (both views
// of HKLM where there are two), Services\VyrTestLink<test> and
// HKCC\VyrTestLink<test>, and removes it all in TearDown, the links first.
//
// Links are made volatile, so that a test that dies leaves none behind once
// the Wine server ends. Wine 8 makes them (REG_OPTION_CREATE_LINK and
// REG_OPTION_OPEN_LINK) for 32-bit and 64-bit programs alike; where a system
// refuses the option, the tests that need a link skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "common/win/handles.h"
#include "common/win/registry.h"
#include "common/win/registry_link.h"
#include "common/win/view_access.h"
#include "engine/model/state.h"
#include "engine/repair/registry_repair.h"

namespace vyr {
namespace {

using win::UniqueKey;

constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

std::string ViewName(Wow64View view) {
  switch (view) {
    case Wow64View::k32:
      return "32";
    case Wow64View::k64:
      return "64";
    case Wow64View::kNone:
      break;
  }
  return "none";
}

// The other view's flag where there is one; nothing otherwise.
REGSAM Access(Wow64View view) {
  return win::ViewAccess(view);
}

std::optional<std::wstring> ObjectName(HKEY root, const std::string& path, Wow64View view) {
  UniqueKey key;
  if (win::OpenKey(root, path, KEY_QUERY_VALUE | Access(view), key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return win::KeyObjectName(key.get());
}

// Sets the access list of the key at root\path itself (a link is not
// followed); a null list opens it to everyone.
bool SetOwnDacl(HKEY root, const std::string& path, Wow64View view, PACL acl) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC | Access(view), &opened) !=
      ERROR_SUCCESS) {
    return false;
  }
  const UniqueKey key(opened);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
}

// An empty list: nobody but the owner, and the owner only for READ_CONTROL
// and WRITE_DAC.
bool Lock(HKEY root, const std::string& path, Wow64View view) {
  ACL acl;
  return InitializeAcl(&acl, sizeof acl, ACL_REVISION) && SetOwnDacl(root, path, view, &acl);
}

// A volatile link key at root\path, made in `view`, to the key named
// `target` (a registry object name); the link itself is deleted at the end,
// never what it names.
class LinkKey {
 public:
  LinkKey(HKEY root, std::string path, Wow64View view, const std::wstring& target)
      : root_(root), path_(std::move(path)), view_(view) {
    HKEY created = nullptr;
    // Made first as plain keys: the keys that a create makes on the way get
    // its options, and a volatile parent refuses the planter's plain keys
    // (ERROR_CHILD_MUST_BE_VOLATILE).
    if (const std::size_t cut = path_.rfind('\\'); cut != std::string::npos) {
      result_ = RegCreateKeyExA(root_, path_.substr(0, cut).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | Access(view_), nullptr, &created, nullptr);
      if (result_ != ERROR_SUCCESS) return;
      RegCloseKey(created);
    }
    result_ = RegCreateKeyExA(root_, path_.c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS | Access(view_), nullptr, &created, nullptr);
    if (result_ != ERROR_SUCCESS) return;
    const UniqueKey key(created);
    // The target's name without a terminating NUL, as the system reads it.
    result_ = RegSetValueExW(key.get(), L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(target.data()),
                             static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  }
  ~LinkKey() {
    using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
    static const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    SetOwnDacl(root_, path_, view_, nullptr);
    HKEY opened = nullptr;
    // RegDeleteKey would open the name through the link and delete the target.
    if (deleteKey && RegOpenKeyExA(root_, path_.c_str(), REG_OPTION_OPEN_LINK,
                                   DELETE | Access(view_), &opened) == ERROR_SUCCESS) {
      const UniqueKey key(opened);
      deleteKey(key.get());
    }
  }
  LinkKey(const LinkKey&) = delete;
  LinkKey& operator=(const LinkKey&) = delete;

  LONG result() const { return result_; }

 private:
  HKEY root_;
  std::string path_;
  Wow64View view_;
  LONG result_ = ERROR_SUCCESS;
};

bool SystemLacksLinks(LONG result) {
  return result == ERROR_INVALID_PARAMETER || result == ERROR_NOT_SUPPORTED ||
         result == ERROR_CALL_NOT_IMPLEMENTED;
}

// The target of the links: a value, the default value and a subkey with a
// value of its own, everything a repair through a link would change.
struct TargetState {
  std::optional<DWORD> mark;
  std::optional<std::string> defaultValue;
  std::optional<DWORD> childMark;
  bool operator==(const TargetState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const std::optional<DWORD>& v) {
  return v ? os << *v : os << "(none)";
}
std::ostream& operator<<(std::ostream& os, const TargetState& s) {
  return os << "Mark " << s.mark << ", default "
            << (s.defaultValue ? *s.defaultValue : std::string("(none)")) << ", Child\\Mark "
            << s.childMark;
}

std::optional<DWORD> ReadDword(HKEY root, const std::string& path, const std::string& name,
                               Wow64View view) {
  UniqueKey key;
  if (win::OpenKey(root, path, KEY_QUERY_VALUE | Access(view), key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  win::Value value;
  if (win::ReadValue(key.get(), name, value) != ERROR_SUCCESS || value.type != REG_DWORD ||
      value.data.size() != sizeof(DWORD)) {
    return std::nullopt;
  }
  DWORD data = 0;
  std::memcpy(&data, value.data.data(), sizeof data);
  return data;
}

std::optional<std::string> ReadString(HKEY root, const std::string& path, const std::string& name,
                                      Wow64View view) {
  UniqueKey key;
  if (win::OpenKey(root, path, KEY_QUERY_VALUE | Access(view), key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  win::Value value;
  if (win::ReadValue(key.get(), name, value) != ERROR_SUCCESS) return std::nullopt;
  std::string text(value.data.begin(), value.data.end());
  return text.substr(0, text.find('\0'));
}

LONG SetDword(HKEY root, const std::string& path, const std::string& name, DWORD data,
              Wow64View view) {
  HKEY created = nullptr;
  const LONG made = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | Access(view), nullptr, &created, nullptr);
  if (made != ERROR_SUCCESS) return made;
  const UniqueKey key(created);
  return RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data);
}

LONG SetDefault(HKEY root, const std::string& path, const std::string& text, Wow64View view) {
  HKEY created = nullptr;
  const LONG made = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | Access(view), nullptr, &created, nullptr);
  if (made != ERROR_SUCCESS) return made;
  const UniqueKey key(created);
  return RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

class RegistryLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFamily_ = Engine().ntFamily;
    Engine().ntFamily = 1;  // the access-list change before a deletion, as on Windows NT
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = "Software\\VyrTest\\Link" + name_;
    target_ = base_ + "\\Target";
    PlantTarget();
  }

  void TearDown() override {
    links_.clear();
    for (const std::string& path : locked_) {
      SetOwnDacl(HKEY_CURRENT_USER, path, Wow64View::kNone, nullptr);
    }
    for (Wow64View view : Views()) win::DeleteKeyTree(HKEY_LOCAL_MACHINE, base_, view);
    win::DeleteKeyTree(HKEY_CURRENT_USER, base_, Wow64View::kNone);
    win::DeleteKeyTree(HKEY_LOCAL_MACHINE, ServiceKey(), Wow64View::kNone);
    win::DeleteKeyTree(HKEY_CURRENT_CONFIG, CurrentConfigKey(), Wow64View::kNone);
    Engine().ntFamily = savedFamily_;
  }

  // The views this system has: both where there are two, kNone otherwise.
  static std::vector<Wow64View> Views() {
    if (!win::HasTwoViews()) return {Wow64View::kNone};
    return {Wow64View::k32, Wow64View::k64};
  }

  std::string ServiceKey() const { return std::string(kServices) + "\\VyrTestLink" + name_; }
  std::string CurrentConfigKey() const { return "VyrTestLink" + name_; }

  void PlantTarget() {
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, target_, "Mark", 7, Wow64View::kNone), ERROR_SUCCESS);
    ASSERT_EQ(SetDefault(HKEY_CURRENT_USER, target_, "clean", Wow64View::kNone), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, target_ + "\\Child", "Mark", 8, Wow64View::kNone),
              ERROR_SUCCESS);
  }

  TargetState Target() const {
    return {ReadDword(HKEY_CURRENT_USER, target_, "Mark", Wow64View::kNone),
            ReadString(HKEY_CURRENT_USER, target_, "", Wow64View::kNone),
            ReadDword(HKEY_CURRENT_USER, target_ + "\\Child", "Mark", Wow64View::kNone)};
  }

  std::wstring TargetName() const {
    return ObjectName(HKEY_CURRENT_USER, target_, Wow64View::kNone).value_or(L"");
  }

  // Makes a link at root\path in `view` to the target; skips the test where
  // the system cannot make links at all.
  void Link(HKEY root, const std::string& path, Wow64View view, const std::wstring& to) {
    links_.push_back(std::make_unique<LinkKey>(root, path, view, to));
    const LONG result = links_.back()->result();
    if (SystemLacksLinks(result)) {
      GTEST_SKIP() << "this system cannot make registry links: RegCreateKeyEx with "
                      "REG_OPTION_CREATE_LINK gives "
                   << result;
    }
    ASSERT_EQ(result, ERROR_SUCCESS) << path;
  }
  void Link(HKEY root, const std::string& path, Wow64View view) {
    const std::wstring to = TargetName();
    ASSERT_FALSE(to.empty());
    Link(root, path, view, to);
  }

  std::string name_;
  std::string base_;
  std::string target_;
  // Plain keys of HKCU with an empty access list, opened up before the end.
  void LockPlain(const std::string& path) {
    locked_.push_back(path);
    ASSERT_TRUE(Lock(HKEY_CURRENT_USER, path, Wow64View::kNone)) << path;
  }

  std::vector<std::unique_ptr<LinkKey>> links_;
  std::vector<std::string> locked_;
  int savedFamily_ = 0;
};

struct LinkCase {
  const char* what;
  HKEY root;
  std::string path;
  Wow64View view;
  bool expected;
};

TEST_F(RegistryLinkTest, KeyPathHasLinkFindsLinksBelowTheStandardKey) {
  const Wow64View own = win::OwnView();
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, base_ + "\\Link", own));
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, base_ + "\\Dangling", own, TargetName() + L"X"));
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, base_ + "\\Plain\\Sub", "Mark", 1, own), ERROR_SUCCESS);
  // Locked with an empty list: its values cannot be read, only its name.
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, base_ + "\\LockedLink", own));
  ASSERT_TRUE(Lock(HKEY_CURRENT_USER, base_ + "\\LockedLink", own));
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, base_ + "\\LockedPlain", "Mark", 1, own), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(LockPlain(base_ + "\\LockedPlain"));
  // The shape of HKLM\SYSTEM\CurrentControlSet: a link that is itself a
  // standard key, with the threat's key below it.
  ASSERT_TRUE(IsProtectedKey(kCurrentConfig, CurrentConfigKey()));
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_CONFIG, CurrentConfigKey(), own));
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, ServiceKey(), "Start", 3, own), ERROR_SUCCESS);

  const std::vector<LinkCase> cases = {
      {"plain key", HKEY_CURRENT_USER, base_ + "\\Plain", own, false},
      {"key below a plain key", HKEY_CURRENT_USER, base_ + "\\Plain\\Sub", own, false},
      {"doubled and trailing backslashes", HKEY_CURRENT_USER, base_ + "\\\\Plain\\Sub\\", own,
       false},
      {"the link itself", HKEY_CURRENT_USER, base_ + "\\Link", own, true},
      {"key below the link", HKEY_CURRENT_USER, base_ + "\\Link\\Child", own, true},
      {"missing key below the link", HKEY_CURRENT_USER, base_ + "\\Link\\Nothing", own, true},
      {"link whose target is gone", HKEY_CURRENT_USER, base_ + "\\Dangling", own, true},
      {"locked link", HKEY_CURRENT_USER, base_ + "\\LockedLink", own, true},
      {"locked plain key", HKEY_CURRENT_USER, base_ + "\\LockedPlain", own, false},
      {"the link's target", HKEY_CURRENT_USER, target_ + "\\Child", own, false},
      {"missing key", HKEY_CURRENT_USER, base_ + "\\Nothing", own, false},
      {"key below a missing key", HKEY_CURRENT_USER, base_ + "\\Nothing\\Deeper", own, false},
      {"link that is a standard key", HKEY_CURRENT_CONFIG, CurrentConfigKey() + "\\Child", own,
       false},
      {"standard key that is a link", HKEY_CURRENT_CONFIG, CurrentConfigKey(), own, false},
      {"service key", HKEY_LOCAL_MACHINE, ServiceKey(), own, false},
      {"standard key", HKEY_LOCAL_MACHINE, kServices, own, false},
      {"root itself", HKEY_CURRENT_USER, "", own, false},
      {"handle outside the five roots", reinterpret_cast<HKEY>(ULONG_PTR{0x1234}), base_, own,
       true},
      {"path holding a NUL", HKEY_CURRENT_USER, base_ + "\\Link" + std::string(1, '\0') + "x", own,
       true},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(win::KeyPathHasLink(c.root, c.path, c.view), c.expected) << c.what;
  }
}

// A link in one view and a plain key of the same path in the other: each
// view gets its own answer.
TEST_F(RegistryLinkTest, KeyPathHasLinkLooksInTheItemsView) {
  if (!win::HasTwoViews()) GTEST_SKIP() << "one view only on this system";
  const std::string in64 = base_ + "\\LinkIn64";
  const std::string in32 = base_ + "\\LinkIn32";
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_LOCAL_MACHINE, in64, Wow64View::k64));
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, in64, "Mark", 1, Wow64View::k32), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_LOCAL_MACHINE, in32, Wow64View::k32));
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, in32, "Mark", 1, Wow64View::k64), ERROR_SUCCESS);

  const std::vector<LinkCase> cases = {
      {"64-bit link", HKEY_LOCAL_MACHINE, in64, Wow64View::k64, true},
      {"below the 64-bit link", HKEY_LOCAL_MACHINE, in64 + "\\Child", Wow64View::k64, true},
      {"32-bit plain key", HKEY_LOCAL_MACHINE, in64, Wow64View::k32, false},
      {"32-bit link", HKEY_LOCAL_MACHINE, in32, Wow64View::k32, true},
      {"below the 32-bit link", HKEY_LOCAL_MACHINE, in32 + "\\Child", Wow64View::k32, true},
      {"64-bit plain key", HKEY_LOCAL_MACHINE, in32, Wow64View::k64, false},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(win::KeyPathHasLink(c.root, c.path, c.view), c.expected)
        << c.what << " (view " << ViewName(c.view) << ")";
  }
}

struct RepairCase {
  const char* what;
  std::string keyPath;  // below the test's base
  const char* valueName;
  RegistryTarget target;
  const char* replacement;
};

// Every operation, on the link and on a key below it, is refused with the
// link and its target left as they were: a tree deletion would empty the
// target, an access-list change before it would lock the target.
TEST_F(RegistryLinkTest, RepairThroughALinkLeavesTheTargetAlone) {
  const Wow64View own = win::OwnView();
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, base_ + "\\Link", own));
  const TargetState before = Target();
  ASSERT_EQ(before, (TargetState{7, "clean", 8}));

  const std::vector<RepairCase> cases = {
      {"delete the link's tree", "Link", "", RegistryTarget::kKey, ""},
      {"delete a key below the link", "Link\\Child", "", RegistryTarget::kKey, ""},
      {"delete a value", "Link", "Mark", RegistryTarget::kNamedValue, ""},
      {"delete the default value", "Link", "", RegistryTarget::kDefaultValue, ""},
      {"restore a value", "Link", "Mark", RegistryTarget::kNamedValue, "9"},
      {"restore the default value", "Link", "", RegistryTarget::kDefaultValue, "threat"},
      {"delete a value below the link", "Link\\Child", "Mark", RegistryTarget::kNamedValue, ""},
  };
  for (const RepairCase& c : cases) {
    EXPECT_FALSE(RepairRegistryItem(kCurrentUser, base_ + "\\" + c.keyPath, c.valueName, c.target,
                                    c.replacement, own))
        << c.what;
    EXPECT_EQ(Target(), before) << c.what;
    EXPECT_TRUE(win::KeyPathHasLink(HKEY_CURRENT_USER, base_ + "\\Link", own))
        << c.what << ": the link is gone";
    PlantTarget();
  }
  // The target itself, reached without the link, is still repaired.
  EXPECT_TRUE(
      RepairRegistryItem(kCurrentUser, target_ + "\\Child", "", RegistryTarget::kKey, "", own));
  EXPECT_EQ(Target().childMark, std::nullopt);
}

// The item's view decides: the link in one view is refused, the plain key of
// the same path in the other view goes.
TEST_F(RegistryLinkTest, RepairRefusesTheLinkOnlyInItsView) {
  if (!win::HasTwoViews()) GTEST_SKIP() << "one view only on this system";
  const std::string path = base_ + "\\LinkIn64";
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_LOCAL_MACHINE, path, Wow64View::k64));
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, path, "Mark", 1, Wow64View::k32), ERROR_SUCCESS);

  EXPECT_FALSE(
      RepairRegistryItem(kLocalMachine, path, "", RegistryTarget::kKey, "", Wow64View::k64));
  EXPECT_EQ(Target(), (TargetState{7, "clean", 8}));
  EXPECT_TRUE(
      RepairRegistryItem(kLocalMachine, path, "", RegistryTarget::kKey, "", Wow64View::k32));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, path, "Mark", Wow64View::k32), std::nullopt);
  EXPECT_TRUE(win::KeyPathHasLink(HKEY_LOCAL_MACHINE, path, Wow64View::k64));
}

// The key at root\path itself, a link not followed.
bool KeyThere(HKEY root, const std::string& path, Wow64View view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | Access(view),
                    &opened) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(opened);
  return true;
}

// HKLM in each view there is (the views keep the test's base apart), and
// HKCU in the process's own.
struct TreePlace {
  HKEY root;
  uint32_t rootValue;
  Wow64View view;
};

std::vector<TreePlace> TreePlaces() {
  std::vector<TreePlace> places = {{HKEY_CURRENT_USER, kCurrentUser, Wow64View::kNone}};
  if (!win::HasTwoViews()) {
    places.push_back({HKEY_LOCAL_MACHINE, kLocalMachine, Wow64View::kNone});
    return places;
  }
  places.push_back({HKEY_LOCAL_MACHINE, kLocalMachine, Wow64View::k32});
  places.push_back({HKEY_LOCAL_MACHINE, kLocalMachine, Wow64View::k64});
  return places;
}

TEST_F(RegistryLinkTest, KeyTreeHoldsLinkFindsLinksAtAnyDepth) {
  std::vector<LinkCase> cases;
  for (const TreePlace& place : TreePlaces()) {
    const HKEY root = place.root;
    const Wow64View view = place.view;
    ASSERT_EQ(SetDword(root, base_ + "\\Plain\\A\\B", "Mark", 1, view), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(root, base_ + "\\Direct", "Mark", 1, view), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Link(root, base_ + "\\Direct\\Link", view));
    ASSERT_EQ(SetDword(root, base_ + "\\Deep\\A\\B\\Plain", "Mark", 1, view), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Link(root, base_ + "\\Deep\\A\\B\\Link", view));
    ASSERT_NO_FATAL_FAILURE(Link(root, base_ + "\\Dangling\\Link", view, TargetName() + L"X"));
    const std::vector<LinkCase> here = {
        {"plain tree", root, base_ + "\\Plain", view, false},
        {"plain leaf", root, base_ + "\\Plain\\A\\B", view, false},
        {"link as a direct child", root, base_ + "\\Direct", view, true},
        {"link three levels down", root, base_ + "\\Deep", view, true},
        {"link a level down", root, base_ + "\\Deep\\A\\B", view, true},
        {"link whose target is gone", root, base_ + "\\Dangling", view, true},
        {"the link itself", root, base_ + "\\Direct\\Link", view, true},
        {"missing key", root, base_ + "\\Nothing", view, false},
        {"key below a missing key", root, base_ + "\\Nothing\\Deeper", view, false},
    };
    cases.insert(cases.end(), here.begin(), here.end());
  }
  const std::vector<LinkCase> once = {
      // Reached without the link, the target holds none.
      {"the link's target", HKEY_CURRENT_USER, target_, Wow64View::kNone, false},
      {"root itself", HKEY_CURRENT_USER, "", Wow64View::kNone, true},
      {"handle outside the five roots", reinterpret_cast<HKEY>(ULONG_PTR{0x1234}), base_,
       Wow64View::kNone, true},
      {"path holding a NUL", HKEY_CURRENT_USER, base_ + std::string(1, '\0') + "x",
       Wow64View::kNone, true},
  };
  cases.insert(cases.end(), once.begin(), once.end());
  for (const LinkCase& c : cases) {
    EXPECT_EQ(win::KeyTreeHoldsLink(c.root, c.path, c.view), c.expected)
        << c.what << " (" << c.path << ", view " << ViewName(c.view) << ")";
  }
}

// A link locked with an empty list is still seen; a plain key locked so is
// plain, and nobody who cannot list it reaches below it.
TEST_F(RegistryLinkTest, KeyTreeHoldsLinkSeesLockedKeys) {
  const Wow64View own = win::OwnView();
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, base_ + "\\LockedLink", "Mark", 1, own), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, base_ + "\\LockedLink\\Link", own));
  ASSERT_TRUE(Lock(HKEY_CURRENT_USER, base_ + "\\LockedLink\\Link", own));
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, base_ + "\\LockedPlain\\Sub", "Mark", 1, own),
            ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(LockPlain(base_ + "\\LockedPlain\\Sub"));
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, base_ + "\\LockedTop\\Sub", "Mark", 1, own), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(LockPlain(base_ + "\\LockedTop"));

  const std::vector<LinkCase> cases = {
      {"locked link below", HKEY_CURRENT_USER, base_ + "\\LockedLink", own, true},
      {"locked plain key below", HKEY_CURRENT_USER, base_ + "\\LockedPlain", own, false},
      {"key that cannot be listed", HKEY_CURRENT_USER, base_ + "\\LockedTop", own, true},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(win::KeyTreeHoldsLink(c.root, c.path, c.view), c.expected) << c.what;
  }
}

// A tree that holds a link anywhere is not deleted at all: not the link's
// target, not the tree's own keys and values, and a service key gets no
// "Start" change either.
TEST_F(RegistryLinkTest, RepairOfATreeHoldingALinkChangesNothing) {
  const TargetState before = Target();
  for (const TreePlace& place : TreePlaces()) {
    SCOPED_TRACE("view " + ViewName(place.view));
    ASSERT_NO_FATAL_FAILURE(PlantTarget());  // what a failed case destroyed
    const std::string tree = base_ + "\\Tree";
    ASSERT_EQ(SetDword(place.root, tree, "Mark", 1, place.view), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(place.root, tree + "\\Plain", "Mark", 2, place.view), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Link(place.root, tree + "\\A\\B\\Link", place.view));

    EXPECT_FALSE(
        RepairRegistryItem(place.rootValue, tree, "", RegistryTarget::kKey, "", place.view));
    EXPECT_EQ(Target(), before);
    EXPECT_EQ(ReadDword(place.root, tree, "Mark", place.view), 1u);
    EXPECT_EQ(ReadDword(place.root, tree + "\\Plain", "Mark", place.view), 2u);
    EXPECT_TRUE(win::KeyPathHasLink(place.root, tree + "\\A\\B\\Link", place.view));
  }
  const Wow64View own = win::OwnView();
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, ServiceKey(), "Start", 3, own), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_LOCAL_MACHINE, ServiceKey() + "\\Link", own));
  EXPECT_FALSE(RepairRegistryItem(kLocalMachine, ServiceKey(), "", RegistryTarget::kKey, "", own));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, ServiceKey(), "Start", own), 3u);
  EXPECT_EQ(Target(), before);

  // Locked, the tree is seen only once its access list is opened up; then
  // it is refused, and locked again.
  const std::string locked = base_ + "\\Locked";
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, locked, "Mark", 1, own), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, locked + "\\Plain", "Mark", 2, own), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Link(HKEY_CURRENT_USER, locked + "\\Link", own));
  ASSERT_NO_FATAL_FAILURE(LockPlain(locked));
  EXPECT_FALSE(RepairRegistryItem(kCurrentUser, locked, "", RegistryTarget::kKey, "", own));
  EXPECT_EQ(Target(), before);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, locked, "Mark", own), std::nullopt) << "not locked again";
  ASSERT_TRUE(SetOwnDacl(HKEY_CURRENT_USER, locked, own, nullptr));
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, locked, "Mark", own), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, locked + "\\Plain", "Mark", own), 2u);
  EXPECT_TRUE(win::KeyPathHasLink(HKEY_CURRENT_USER, locked + "\\Link", own));
}

// The deletion itself, asked with no check before it (as when a link is made
// right after one): it goes into no link and deletes none, so the keys on
// the way to a link stay and everything else goes.
TEST_F(RegistryLinkTest, DeleteKeyTreeNeverFollowsALink) {
  const TargetState before = Target();
  for (const TreePlace& place : TreePlaces()) {
    SCOPED_TRACE("view " + ViewName(place.view));
    ASSERT_NO_FATAL_FAILURE(PlantTarget());  // what a failed case destroyed
    const HKEY root = place.root;
    const Wow64View view = place.view;
    const std::string tree = base_ + "\\Tree";
    ASSERT_EQ(SetDword(root, tree, "Mark", 1, view), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(root, tree + "\\Plain\\Leaf", "Mark", 2, view), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(root, tree + "\\Sub\\Other", "Mark", 3, view), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Link(root, tree + "\\Sub\\Link", view));
    ASSERT_NO_FATAL_FAILURE(Link(root, base_ + "\\TopLink", view));

    win::DeleteKeyTree(root, tree, view);
    EXPECT_EQ(Target(), before);
    EXPECT_TRUE(win::KeyPathHasLink(root, tree + "\\Sub\\Link", view)) << "the link is gone";
    EXPECT_FALSE(KeyThere(root, tree + "\\Plain", view));
    EXPECT_FALSE(KeyThere(root, tree + "\\Sub\\Other", view));
    EXPECT_TRUE(KeyThere(root, tree + "\\Sub", view));
    EXPECT_EQ(ReadDword(root, tree, "Mark", view), 1u);

    // A link named as the tree itself is left, with what it names.
    win::DeleteKeyTree(root, base_ + "\\TopLink", view);
    EXPECT_EQ(Target(), before);
    EXPECT_TRUE(win::KeyPathHasLink(root, base_ + "\\TopLink", view));
  }
}

}  // namespace
}  // namespace vyr
