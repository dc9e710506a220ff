// HKEY_CLASSES_ROOT in the view of 64-bit Windows that is not the engine's
// own, as the engine opens it: through HKCU\Software\Classes and
// HKLM\Software\Classes in that view, since Wine 8 keeps a handle of every
// flagged open of HKCR. The two give HKCR's answers for a class key of the
// machine only, of the user only and of both, and a long-lived host that
// scans for class keys again and again holds no more handles at the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/probes/probe_views.h"
#include "handle_count.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::Rec;
using test::RepairTest;
using test::ScanRecorder;

Wow64View Other() {
  return probes::OtherView();
}

// Keys made below HKCU or HKLM in the other view; deleted again at the end.
class OtherViewKeys {
 public:
  ~OtherViewKeys() {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
      win::DeleteKeyTree(it->first, it->second, Other());
    }
  }
  void Plant(HKEY root, const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | win::ViewAccess(Other()), nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "Where", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
    keys_.push_back({root, key});
  }

 private:
  std::vector<std::pair<HKEY, std::string>> keys_;
};

// What the probes ask of a key: is it there, its value "Where", the names
// of its values and of its subkeys.
struct Answers {
  bool exists = false;
  std::string where;
  std::vector<std::string> values;
  std::vector<std::string> subkeys;
};

void PrintTo(const Answers& a, std::ostream* os) {
  *os << (a.exists ? "exists" : "absent") << " where=" << a.where << " values:";
  for (const std::string& v : a.values) *os << " " << v;
  *os << " subkeys:";
  for (const std::string& s : a.subkeys) *os << " " << s;
}
bool operator==(const Answers& a, const Answers& b) {
  return a.exists == b.exists && a.where == b.where && a.values == b.values &&
         a.subkeys == b.subkeys;
}

Answers AnswersOf(HKEY key, HKEY merged) {
  Answers a;
  if (!key) return a;
  a.exists = true;
  win::Value value;
  if (win::ReadValue(key, "Where", value) == ERROR_SUCCESS) {
    a.where = std::string(value.data.begin(), value.data.end()).c_str();
  }
  win::ValueList values(key);
  while (values.Next(value) != ERROR_NO_MORE_ITEMS) a.values.push_back(value.name);
  win::SubkeyList subkeys(key, merged);
  std::string name;
  while (subkeys.Next(name) != ERROR_NO_MORE_ITEMS) a.subkeys.push_back(name);
  return a;
}

// HKCR\key in the other view as the system gives it (a flagged open of HKCR).
Answers ClassesRootAnswers(const std::string& key) {
  win::UniqueKey opened;
  win::OpenKey(HKEY_CLASSES_ROOT, key, KEY_READ | win::ViewAccess(Other()), opened);
  return AnswersOf(opened.get(), nullptr);
}

// The same through the two branches, as the engine opens it.
Answers BranchAnswers(const std::string& key) {
  win::ViewedKey opened;
  win::OpenKeyInView(HKEY_CLASSES_ROOT, key, KEY_READ, Other(), opened);
  return AnswersOf(opened.get(), opened.merged.get());
}

class ClassesViewTest : public RepairTest {
 protected:
  void SetUp() override {
    if (!win::HasTwoViews()) GTEST_SKIP() << "one view: not 64-bit Windows";
    RepairTest::SetUp();
  }
  void TearDown() override {
    if (win::HasTwoViews()) RepairTest::TearDown();
  }
};

TEST_F(ClassesViewTest, BranchesGiveTheAnswersOfTheMergedClassesRoot) {
  // Windows' merge: the key is there when either branch holds it; its values
  // are the user's key's where that exists; its subkeys are both keys', each
  // name once (the user's spelling).
  const struct {
    const char* name;
    bool machine, user;
    Answers merged;
  } rows[] = {
      {"machine only", true, false, {true, "machine", {"Where"}, {"Common", "SubM"}}},
      {"user only", false, true, {true, "user", {"Where"}, {"COMMON", "SubU"}}},
      {"both", true, true, {true, "user", {"Where"}, {"COMMON", "SubM", "SubU"}}},
      {"neither", false, false, {}},
  };
  OtherViewKeys keys;
  int n = 0;
  std::vector<std::string> paths;
  for (const auto& row : rows) {
    const std::string key =
        "CLSID\\{5A1C0D3E-7B2F-4C6D-9E8F-0A1B2C3D4F7" + std::to_string(n++) + "}";
    paths.push_back(key);
    const std::string branch = "Software\\Classes\\" + key;
    if (row.machine) {
      keys.Plant(HKEY_LOCAL_MACHINE, branch, "machine");
      keys.Plant(HKEY_LOCAL_MACHINE, branch + "\\Common", "machine");
      keys.Plant(HKEY_LOCAL_MACHINE, branch + "\\SubM", "machine");
    }
    if (row.user) {
      keys.Plant(HKEY_CURRENT_USER, branch, "user");
      keys.Plant(HKEY_CURRENT_USER, branch + "\\COMMON", "user");
      keys.Plant(HKEY_CURRENT_USER, branch + "\\SubU", "user");
    }
  }
  // Wine 8's HKCR is HKLM\Software\Classes alone: it merges nothing of the
  // user's. There only the rows without a user's key can be held against it.
  const bool systemMerges = ClassesRootAnswers(paths[1]).exists;
  if (!systemMerges) std::printf("HKCR does not merge HKCU\\Software\\Classes here\n");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(BranchAnswers(paths[i]), rows[i].merged);
    if (systemMerges || !rows[i].user) {
      EXPECT_EQ(BranchAnswers(paths[i]), ClassesRootAnswers(paths[i]));
    }
  }
}

// A long-lived host scanning for class keys: its handle count stays flat.
TEST_F(ClassesViewTest, ManyScansForClassKeysLeaveTheHandleCountFlat) {
  const std::string id = "{5A1C0D3E-7B2F-4C6D-9E8F-0A1B2C3D4F80}";
  const std::string branch = "Software\\Classes\\CLSID\\" + id;
  OtherViewKeys keys;
  keys.Plant(HKEY_LOCAL_MACHINE, branch, "machine");
  keys.Plant(HKEY_LOCAL_MACHINE, branch + "\\InprocServer32", "machine");
  keys.Plant(HKEY_CURRENT_USER, branch, "user");
  std::vector<std::string> records = {
      Rec("Soak.Class", {"30000" + id}),
      Rec("Soak.ClassViews", {"80100CLSID\\" + id}),
      Rec("Soak.Tree", {"10010CLSID\\" + id}),
  };
  for (int i = 0; i < 4; ++i) {
    records.push_back(Rec("Soak.Missing" + std::to_string(i),
                          {"30000{5A1C0D3E-7B2F-4C6D-9E8F-0A1B2C3D4F9" + std::to_string(i) + "}"}));
  }
  ASSERT_TRUE(test::WriteMainDatabase(dbPath_, records));
  ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
  const auto scan = [] {
    ScanRecorder::Get().Clear();
    ASSERT_NE(VYR_Scan(), 0);
    ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
  };

  // The first scan makes what the engine keeps for good.
  scan();
  // The scan read the class key in the other view at all.
  const std::string marker(Other() == Wow64View::k64 ? probes::k64BitMarker : probes::k32BitMarker);
  bool marked = false;
  for (const test::Report& r : ScanRecorder::Get().Reports()) {
    marked =
        marked || (r.registryEvidence.find("HKCR\\CLSID\\" + id + marker) != std::string::npos);
  }
  EXPECT_TRUE(marked) << "no evidence of HKCR in the other view";

  const int before = test::OwnHandleCount();
  ASSERT_GT(before, 0);
  constexpr int kScans = 300;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kScans; ++i) scan();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int after = test::OwnHandleCount();
  std::printf("%d scans in %.1f s: %d handles before, %d after\n", kScans, seconds, before, after);
  // A handle kept per open of the class keys adds thousands (about 35 a
  // scan); Wine's own threads may leave one or two more at any time.
  EXPECT_LE(after, before + 4);
}

}  // namespace
}  // namespace vyr
