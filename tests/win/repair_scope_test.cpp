// What a repair may remove, end to end through the exports: databases a
// signature author could plausibly write name the system's files, the
// standard keys and other programs' entries along with a threat's own
// objects. After the scan and the repair the threat's value, key and payload
// are gone; the system's files, the standard keys and the other programs'
// entries are all still there.
//
// Before it repairs, each case checks that no item names what must stay, so
// that a fault shows as a failure here and never costs the prefix its
// rundll32.exe or its HKCR\CLSID.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/hosts_text.h"
#include "registry_planting.h"
#include "scan_harness.h"
#include "test_files.h"

namespace vyr {
namespace {

using test::Rec;
using test::ScanRecorder;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Trimmed(std::string key) {
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return ToLower(key);
}

// One object on the machine whose presence a case checks after the repair.
struct Object {
  enum Kind { kFile, kKey, kValue, kHostsLine } kind;
  HKEY root = nullptr;
  std::string path;  // file path, key path, or the hosts line
  std::string name;  // value name

  bool Exists() const {
    switch (kind) {
      case kFile:
        return platform::PathExists(path);
      case kKey:
        return static_cast<bool>(win::OpenKey(root, path));
      case kValue: {
        const win::UniqueKey key = win::OpenKey(root, path);
        return key && RegQueryValueExA(key.get(), name.empty() ? nullptr : name.c_str(), nullptr,
                                       nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      }
      case kHostsLine:
        return ReadAll(platform::SystemDirectory() + "\\drivers\\etc\\hosts").find(path + "\r\n") !=
               std::string::npos;
    }
    return false;
  }

  // Whether an item of the Finding would make the repair remove this object.
  bool NamedBy(const Finding& f) const {
    const uint32_t rootValue = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
    switch (kind) {
      case kFile:
        for (const auto& item : f.fileItems) {
          if (item->kind == kFileOfThreat && EqualsNoCase(item->path, path)) return true;
        }
        for (const auto& item : f.folderItems) {
          if (StartsWithNoCase(path, item->path)) return true;
        }
        return false;
      case kKey:
      case kValue:
        for (const auto& item : f.registryItems) {
          if (item->root != rootValue) continue;
          const std::string itemKey = Trimmed(item->keyPath);
          const std::string key = Trimmed(path);
          if (item->target == RegistryTarget::kKey &&
              (itemKey == key || key.starts_with(itemKey + "\\"))) {
            return true;
          }
          if (kind == kValue && item->target != RegistryTarget::kKey && itemKey == key &&
              EqualsNoCase(item->valueName, name)) {
            return true;
          }
        }
        return false;
      case kHostsLine:
        for (const auto& item : f.fileItems) {
          std::string key = ToLower(path);
          std::erase(key, ' ');
          if (item->kind != kHostsEntry) continue;
          for (const std::string& named : hosts::SplitPairKeys(item->entryKey)) {
            if (named == key) return true;
          }
        }
        return false;
    }
    return false;
  }
};

std::string Describe(const Object& o) {
  return o.path + (o.kind == Object::kValue ? " \"" + o.name + "\"" : "");
}

struct Value {
  HKEY root;
  std::string key, name, data;
};

struct Case {
  const char* why;
  std::vector<Value> values;       // planted REG_SZ values (a key is made for each)
  std::vector<std::string> files;  // planted, below the test folder
  std::vector<std::string> hostsLines;
  std::vector<std::vector<std::string>> records;  // the sub-patterns of each record
  std::vector<Object> kept, gone;
  int repairOnly = -1;  // the index of the one Finding to repair; -1: all of them
};

class RepairScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    host_ = "scope_" + ToLower(name_);
    VYR_ProcessLoadDB("", "");
    SetVYRCallBack(ScanRecorder::Callback, host_.c_str());
    rel_ = "vyr_scope_" + name_;
    root_ = ResolveLocation(25) + "\\" + rel_;
    test::RemoveTree(root_);
    CreateDirectoryA(root_.c_str(), nullptr);
    dbPath_ = root_ + ".db";
    backup_ = root_ + "_backup";
    hostsPath_ = platform::SystemDirectory() + "\\drivers\\etc\\hosts";
    hosts_ = ReadAll(hostsPath_);
    GetCurrentDirectoryA(MAX_PATH, cwd_);
  }
  void TearDown() override {
    SetCurrentDirectoryA(cwd_);
    std::ofstream(hostsPath_, std::ios::binary | std::ios::trunc) << hosts_;
    plant_.RemoveAll();
    test::RemoveTree(root_);
    test::RemoveTree(backup_);
    DeleteFileA(dbPath_.c_str());
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  std::string P(const std::string& relative) const { return root_ + "\\" + relative; }
  // A location-25 sub-pattern header and the test folder's relative path.
  std::string Sub(char kind, const std::string& option, const std::string& relative) const {
    return test::TempSub(kind, option, rel_ + "\\" + relative);
  }

  void Run(const Case& c) {
    SCOPED_TRACE(c.why);
    for (const Value& v : c.values) plant_.String(v.root, v.key, v.name, v.data);
    for (const std::string& f : c.files) std::ofstream(P(f), std::ios::binary) << f;
    if (!c.hostsLines.empty()) {
      std::ofstream hosts(hostsPath_, std::ios::binary | std::ios::app);
      hosts << "\r\n";
      for (const std::string& line : c.hostsLines) hosts << line << "\r\n";
    }
    for (const Object& o : c.kept) ASSERT_TRUE(o.Exists()) << "not planted: " << Describe(o);
    for (const Object& o : c.gone) ASSERT_TRUE(o.Exists()) << "not planted: " << Describe(o);

    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      records.push_back(Rec("Scope." + std::to_string(i), c.records[i]));
    }
    ASSERT_TRUE(test::WriteMainDatabase(dbPath_, records));
    ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
    ScanRecorder::Get().Clear();
    ASSERT_NE(VYR_Scan(), 0);
    ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());

    const auto& findings = Engine().findings;
    const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
    ASSERT_EQ(reports.size(), findings.size());
    bool safe = true;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const Finding& f = *findings[i];
      const bool repaired = c.repairOnly < 0 || static_cast<int>(i) == c.repairOnly;
      for (const Object& o : c.kept) {
        if (repaired && o.NamedBy(f)) {
          ADD_FAILURE() << "Finding " << i << " names " << Describe(o);
          safe = false;
        }
      }
      // What the repair removes was shown in the report.
      const test::Report& r = reports[i];
      for (const auto& item : f.fileItems) {
        EXPECT_NE(r.fileEvidence.find(item->path), std::string::npos) << item->path;
      }
      for (const auto& item : f.folderItems) {
        EXPECT_NE(r.fileEvidence.find(item->path), std::string::npos) << item->path;
      }
      for (const auto& item : f.registryItems) {
        EXPECT_NE(r.registryEvidence.find(item->displayLine), std::string::npos)
            << item->displayLine;
      }
    }
    ASSERT_TRUE(safe) << "not repaired: the repair would remove what must stay";

    for (std::size_t i = 0; i < findings.size(); ++i) {
      if (c.repairOnly >= 0 && static_cast<int>(i) != c.repairOnly) continue;
      EXPECT_EQ(VYR_Repair(static_cast<int>(i), backup_.c_str()), 1);
    }
    for (const Object& o : c.kept) EXPECT_TRUE(o.Exists()) << "removed: " << Describe(o);
    for (const Object& o : c.gone) EXPECT_FALSE(o.Exists()) << "still there: " << Describe(o);

    plant_.RemoveAll();
    std::ofstream(hostsPath_, std::ios::binary | std::ios::trunc) << hosts_;
  }

  std::string name_, host_, rel_, root_, dbPath_, backup_, hostsPath_, hosts_;
  char cwd_[MAX_PATH] = {};
  test::RegistryPlanter plant_;
};

Object File(std::string path) {
  return {Object::kFile, nullptr, std::move(path), ""};
}
Object Key(HKEY root, std::string key) {
  return {Object::kKey, root, std::move(key), ""};
}
Object RegValue(HKEY root, std::string key, std::string name) {
  return {Object::kValue, root, std::move(key), std::move(name)};
}
Object HostsLine(std::string line) {
  return {Object::kHostsLine, nullptr, std::move(line), ""};
}

TEST_F(RepairScopeTest, OnlyTheThreatsObjectsAreRemoved) {
  const HKEY cu = HKEY_CURRENT_USER;
  const std::string system = platform::SystemDirectory();
  const std::string windows = platform::WindowsDirectory();
  const std::string own = "Software\\VyrTest\\" + name_;
  const std::string v = "VyrScope_" + name_;  // the threat's Run value
  const std::string o = "VyrOther_" + name_;  // another program's Run value
  const Object runKey = Key(cu, kRun);
  const Object rundll32 = File(system + "\\rundll32.exe");
  const Object other = RegValue(cu, kRun, o);

  // A launcher's payload and another program's entry through the same launcher.
  const auto launcher = [&](const char* why, const std::string& data, const std::string& payload) {
    return Case{why,
                {{cu, kRun, v, data}, {cu, kRun, o, "rundll32.exe " + P("other.dll") + ",Go"}},
                {payload, "other.dll"},
                {},
                {{"11100" + kRun + "$SK$:" + v}},
                {runKey, rundll32, other, File(P("other.dll"))},
                {RegValue(cu, kRun, v), File(P(payload))}};
  };

  const Case cases[] = {
      launcher("rundll32 starts the threat's library", "rundll32.exe " + P("adware.dll") + ",Start",
               "adware.dll"),
      launcher("rundll32 named with its folder and quotes",
               "\"" + system + "\\rundll32.exe\" \"" + P("adware2.dll") + "\",Start",
               "adware2.dll"),
      launcher("regsvr32", "regsvr32.exe /s " + P("control.ocx"), "control.ocx"),
      launcher("cmd /c start", "cmd.exe /c start \"\" \"" + P("agent.bat") + "\"", "agent.bat"),
      launcher("wscript", "wscript.exe //B " + P("agent.vbs"), "agent.vbs"),
      launcher("mshta", "mshta.exe " + P("agent.hta"), "agent.hta"),
      launcher("powershell -File", "powershell.exe -ExecutionPolicy Bypass -File " + P("agent.ps1"),
               "agent.ps1"),
      {"the sweep flag on a path below Run sweeps the value's own key, not Run",
       {{cu, kRun, v, P("evil.exe")}, {cu, kRun, o, "C:\\Other\\other.exe"}},
       {"evil.exe"},
       {},
       {{"11010" + kRun + "\\" + v}},
       {runKey, other},
       {RegValue(cu, kRun, v), File(P("evil.exe"))}},
      {"a body ending in the Run key and a backslash names no key",
       {{cu, kRun, o, "C:\\Other\\other.exe"}, {cu, own, "x", "y"}},
       {},
       {},
       {{"11000" + kRun + "\\", "11010" + kRun + "\\", "11000" + own}},
       {runKey, other},
       {Key(cu, own)}},
      {"kinds 3 and 4 without an identifier do nothing",
       {{cu, own, "x", "y"}},
       {},
       {},
       {{"30000", "40000", "11000" + own}},
       {Key(HKEY_CLASSES_ROOT, "CLSID"), Key(HKEY_LOCAL_MACHINE, "Software\\Classes"),
        Key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
        Key(HKEY_LOCAL_MACHINE,
            "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved")},
       {Key(cu, own)}},
      {"a database naming system files directly",
       {},
       {"own.exe"},
       {},
       {{"2230000rundll32.exe", "2260000explorer.exe", "2230000drivers\\etc\\hosts",
         "2261000system32", "2251000.", Sub('2', "0", "own.exe")}},
       {rundll32, File(windows + "\\explorer.exe"), File(system + "\\drivers\\etc\\hosts"),
        File(system + "\\kernel32.dll"), File(ResolveLocation(25))},
       {File(P("own.exe"))}},
      {"800 over a Run value shows and removes the program it starts",
       {{cu, kRun, v, P("run6.exe") + " /background"}, {cu, kRun, o, "C:\\Other\\other.exe"}},
       {"run6.exe"},
       {},
       {{"80000" + kRun + "\\" + v}},
       {runKey, other},
       {RegValue(cu, kRun, v), File(P("run6.exe"))}},
      {"a containment hosts pattern removes every matching entry and nothing else",
       {},
       {},
       {"127.0.0.9 a.vyr-scope.example", "127.0.0.9 b.vyr-scope.example", "127.0.0.9 keep.example",
        "127.0.0.1 c.vyr-scope.example"},
       {{"7000000127.0.0.9$SK$:$SF$:vyr-scope"}},
       {HostsLine("127.0.0.9 keep.example"), HostsLine("127.0.0.1 c.vyr-scope.example")},
       {HostsLine("127.0.0.9 a.vyr-scope.example"), HostsLine("127.0.0.9 b.vyr-scope.example")}},
  };
  for (const Case& c : cases) Run(c);
}

// A default value with empty binary data, recorded by a second Finding whose
// tree sweep met the key after the first Finding had it: repairing the second
// removes that value, not the key the first one holds.
TEST_F(RepairScopeTest, AnEmptyBinaryDefaultValueIsAValueNotItsKey) {
  const std::string own = "Software\\VyrTest\\" + name_;
  plant_.Value(HKEY_CURRENT_USER, own, "", REG_BINARY, nullptr, 0);
  const Case c{"empty binary default value",
               {},
               {},
               {},
               {{"11000" + own}, {"11010" + own}},
               {Key(HKEY_CURRENT_USER, own)},
               {RegValue(HKEY_CURRENT_USER, own, "")},
               1};
  Run(c);
}

// A mask without a folder lists the current folder (like a relative path of
// kind 2), not the root of the current drive; a walk of a plain file removes
// that file.
TEST_F(RepairScopeTest, RelativeMasksAndWalksOfFiles) {
  const std::string drive = ResolveLocation(19);
  const std::string tag = "vyr-scope-" + ToLower(name_);
  const std::string atRoot = drive + "\\" + tag + "-root.tmp";
  std::ofstream(atRoot, std::ios::binary) << "another program's file";
  ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
  const Case c{"kind 9 relative, kind 2 walk of a file",
               {},
               {tag + "-here.tmp", "plain.txt"},
               {},
               {{"9990000" + tag + "-*.tmp", Sub('2', "1", "plain.txt")}},
               {File(atRoot)},
               {File(P(tag + "-here.tmp")), File(P("plain.txt"))}};
  Run(c);
  SetCurrentDirectoryA(cwd_);
  DeleteFileA(atRoot.c_str());
}

}  // namespace
}  // namespace vyr
