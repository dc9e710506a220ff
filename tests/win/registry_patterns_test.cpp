// Registry sub-patterns (kinds 1, 3, 4 and 8) in whole scans through the
// exports, over keys and values planted in the prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "common/text.h"
#include "common/win/registry.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/system/user_key.h"
#include "registry_planting.h"
#include "scan_harness.h"

namespace vyr {
namespace {

using test::Rec;
using test::Report;
using test::ScanRecorder;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// A user key name of a real Windows SID's length, which the guess by name
// picks; the prefix's own user (S-1-5-21-0-0-0-1000) is shorter.
const std::string kGuessedUserKey = "S-1-5-21-1111111111-2222222222-3333333333-1001";

// The user SID of this process's token, read here without the engine.
std::string TokenSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<char> buffer(1024);
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &size);
  CloseHandle(token);
  if (!read) return {};
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  std::string sid = text;
  LocalFree(text);
  return sid;
}

class RegistryPatternsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    VYR_ProcessLoadDB("", "");
    ScanRecorder::Get().Clear();
    SetVYRCallBack(ScanRecorder::Callback, ("regscan_" + name_).c_str());
    base_ = "Software\\VyrTest\\" + name_;
    dbPath_ = ResolveLocation(25) + "\\vyr_regscan_" + name_ + ".db";
    file_ = ResolveLocation(25) + "\\vyr_regscan_" + name_ + ".exe";
    HANDLE h = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
  }
  void TearDown() override {
    plant_.RemoveAll();
    DeleteFileA(dbPath_.c_str());
    DeleteFileA(file_.c_str());
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  // Scans one record; returns its report (or an empty name when none) and
  // leaves the checks it counted in checks_.
  Report ScanOne(const std::vector<std::string>& subs) {
    EXPECT_TRUE(test::WriteMainDatabase(dbPath_, {Rec("Reg." + name_, subs)}));
    EXPECT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
    ScanRecorder::Get().Clear();
    EXPECT_NE(VYR_Scan(), 0);
    EXPECT_TRUE(ScanRecorder::Get().WaitForEnd());
    checks_ = VYR_ScanCount();
    const std::vector<Report> reports = ScanRecorder::Get().Reports();
    return reports.empty() ? Report{} : reports.front();
  }

  std::string name_, base_, dbPath_, file_;
  int checks_ = 0;
  test::RegistryPlanter plant_;
};

TEST_F(RegistryPatternsTest, AKeyPathPastTheRunKeyFindsTheValueAndItsProgram) {
  const std::string value = "VyrRun_" + name_;
  const std::string data = "\"" + file_ + "\" /silent";
  plant_.String(HKEY_LOCAL_MACHINE, kRun, value, data);

  const Report r = ScanOne({"12000" + ToUpper(kRun) + "\\" + value});
  ASSERT_EQ(r.name, "Reg." + name_);
  EXPECT_EQ(r.registryEvidence,
            "HKLM\\" + ToLower(kRun) + " \"" + ToLower(value) + " = " + data + "\"\r\n");
  EXPECT_EQ(r.fileEvidence, ToLower(file_) + "\r\n");
  EXPECT_EQ(checks_, 3);  // two value probes, one path probe

  const Finding& f = *Engine().findings.at(0);
  ASSERT_EQ(f.registryItems.size(), 1u);
  EXPECT_EQ(f.registryItems.front()->root, 0x80000002u);
  EXPECT_EQ(f.registryItems.front()->keyPath, ToLower(kRun));
  EXPECT_EQ(f.registryItems.front()->valueName, ToLower(value));
  EXPECT_EQ(f.registryItems.front()->valueData, data);
  ASSERT_EQ(f.fileItems.size(), 1u);
  EXPECT_EQ(f.fileItems.front()->path, ToLower(file_));
}

TEST_F(RegistryPatternsTest, KindOneForms) {
  plant_.String(HKEY_CURRENT_USER, base_, "Home", "http://ads.example/start");
  plant_.Dword(HKEY_CURRENT_USER, base_, "Flag", 0xFFFFFFFFu);
  plant_.Key(HKEY_CURRENT_USER, base_ + "\\Sub");
  struct Case {
    std::string sub;
    std::string registryEvidence;
    int checks;
  };
  const std::string k = "HKCU\\" + base_;
  const Case cases[] = {
      {"11000" + base_ + "\\Sub", k + "\\Sub\r\n", 1},
      {"11100" + base_ + "$SK$:Flag", k + " \"Flag = -1\"\r\n", 1},
      {"11200" + base_ + "$SK$:Home$SV$:$SF$:ADS.EXAMPLE$SC$:about:blank",
       k + " \"Home = http://ads.example/start\"\r\n", 1},
      {"11200" + base_ + "$SK$:Home$SV$:http://other.example", "", 1},
      {"17000" + base_, "", 1},                // no such root
      {"11300" + base_ + "$SK$:Home", "", 0},  // unknown mode: no key path
      {"11100" + base_, "", 0},                // mode 1 without its marker
      // Stops at the Run key: one probe, and the Run key itself, which holds
      // every program's autostart entry, is never recorded.
      {"11000" + kRun, "", 1},
  };
  for (const Case& c : cases) {
    const Report r = ScanOne({c.sub});
    EXPECT_EQ(r.registryEvidence, c.registryEvidence) << c.sub;
    EXPECT_EQ(checks_, c.checks) << c.sub;
  }
  // The replacement data travels with the item for the repair.
  ScanOne({"11200" + base_ + "$SK$:Home$SV$:$SF$:ads$SC$:about:blank"});
  ASSERT_FALSE(Engine().findings.empty());
  EXPECT_EQ(Engine().findings.back()->registryItems.front()->replacement, "about:blank");
}

// The user's key is the token's user: the prefix's own hive, which HKCU is.
TEST_F(RegistryPatternsTest, UserKeyMarkerAndMultiViewKeys) {
  const std::string user = TokenSid();
  ASSERT_FALSE(user.empty());
  ASSERT_TRUE(win::OpenKey(HKEY_USERS, user)) << user;
  // The guess by name would take this one: the scan must not.
  plant_.Key(HKEY_USERS, kGuessedUserKey + "\\" + base_);
  plant_.Key(HKEY_CURRENT_USER, base_ + "\\Toolbar");
  plant_.String(HKEY_LOCAL_MACHINE, base_, "Toolbar", "x");

  Report r = ScanOne({"13000$SID$:" + base_});
  EXPECT_EQ(Engine().userKeyName, user);
  EXPECT_EQ(r.registryEvidence, "HKU\\" + user + "\\" + base_ + "\r\n");

  // 800: the key and its last component as a value, in four views; one check each.
  r = ScanOne({"80000" + base_ + "\\Toolbar"});
  EXPECT_EQ(r.registryEvidence, "HKCU\\" + base_ + "\\Toolbar\r\n" + "HKLM\\" + base_ +
                                    " \"Toolbar = x\"\r\n" + "HKU\\" + user + "\\" + base_ +
                                    "\\Toolbar\r\n");
  EXPECT_EQ(checks_, 4);

  // 803: the subkeys, not the key.
  r = ScanOne({"80300" + base_});
  EXPECT_EQ(r.registryEvidence,
            "HKCU\\" + base_ + "\\Toolbar\r\n" + "HKU\\" + user + "\\" + base_ + "\\Toolbar\r\n");
  EXPECT_EQ(checks_, 2);

  ScanOne({"80400" + base_});  // no such sub-kind
  EXPECT_EQ(checks_, 0);
}

// Where the token gives no user, the guess by name is kept: the first long
// "S-" key that is no "_Classes" twin. On the prefix alone it finds none: its
// own user's SID is too short for it, which is why the token comes first.
TEST_F(RegistryPatternsTest, TheUserKeyComesFromTheTokenAndElseFromTheGuess) {
  EXPECT_EQ(user_key::TokenUserSid(), TokenSid());
  EXPECT_EQ(FindUserKeyName(), TokenSid());
  EXPECT_EQ(user_key::Choose(""), "");
  // Listed before the user's key, and skipped.
  plant_.Key(HKEY_USERS, "S-1-5-21-1111111111-2222222222-3333333333-1000_Classes\\" + base_);
  plant_.Key(HKEY_USERS, kGuessedUserKey + "\\" + base_);
  EXPECT_EQ(user_key::Choose(""), kGuessedUserKey);
  EXPECT_EQ(user_key::Choose("S-1-5-21-7-7-7-1000"), "S-1-5-21-7-7-7-1000");
  EXPECT_EQ(FindUserKeyName(), TokenSid());
}

TEST_F(RegistryPatternsTest, ClassKeysWithTheirServerFiles) {
  const std::string clsid = "{D1A2B3C4-0000-4000-8000-" + std::string("00000000") + "1A2B}";
  plant_.String(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "",
                file_);
  plant_.Key(
      HKEY_LOCAL_MACHINE,
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" + clsid);

  // 801 in the class views: HKCR and HKLM\SOFTWARE\Classes show the key; each
  // finding is followed by the server file.
  Report r = ScanOne({"80100CLSID\\" + clsid});
  EXPECT_EQ(r.registryEvidence,
            "HKCR\\CLSID\\" + clsid + "\r\n" + "HKLM\\SOFTWARE\\Classes\\CLSID\\" + clsid + "\r\n");
  EXPECT_EQ(r.fileEvidence, file_ + "\r\n");  // the second time it is already seen
  EXPECT_EQ(checks_, 7 + 2);  // seven views, and a path probe behind each view that found it

  // Kind 3: the class key, its server and the browser helper object.
  r = ScanOne({"30000" + clsid});
  EXPECT_NE(r.registryEvidence.find("HKCR\\CLSID\\" + clsid + "\r\n"), std::string::npos);
  EXPECT_NE(r.registryEvidence.find("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"
                                    "\\Browser Helper Objects\\" +
                                    clsid + "\r\n"),
            std::string::npos);
  EXPECT_EQ(r.fileEvidence, file_ + "\r\n");
}

TEST_F(RegistryPatternsTest, SweepsCountTheirChecksWhenNothingMatches) {
  struct Case {
    std::string sub;
    int checks;
  };
  const std::string id =
      "{00000000-0000-0000-0000-0000" + std::to_string(GetCurrentProcessId() % 10000) + "0000}";
  const Case cases[] = {{"30000" + id, 26},
                        {"40000Vyr.NoSuchProgram." + name_, 14},
                        // No identifier: nothing to sweep, nothing counted.
                        {"30000", 0},
                        {"40000", 0},
                        {"80100CLSID\\" + id, 7},
                        {"80200" + base_ + "\\Nothing", 0}};
  for (const Case& c : cases) {
    const Report r = ScanOne({c.sub});
    EXPECT_TRUE(r.name.empty()) << c.sub;
    EXPECT_EQ(checks_, c.checks) << c.sub;
  }
}

}  // namespace
}  // namespace vyr
