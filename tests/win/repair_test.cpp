// The repair exports end to end: a planted threat is scanned, repaired with
// a backup, and what stays locked is deferred to the fix script.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "common/fix_script.h"
#include "engine/repair/zip/zip_reader.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::FolderEntries;
using test::Lines;
using test::ReadAll;
using test::ReadValue;
using test::Rec;
using test::RepairTest;
using test::ScanRecorder;
using test::Write;

TEST_F(RepairTest, RemovesThePlantedThreatAndKeepsABackup) {
  CreateDirectoryA(P("files").c_str(), nullptr);
  Write(P("files\\agent.dll"), "agent dll", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  Write(P("files\\agent.exe"), "agent exe");
  CreateDirectoryA(P("tree").c_str(), nullptr);
  CreateDirectoryA(P("tree\\deep").c_str(), nullptr);
  Write(P("tree\\deep\\data.bin"), std::string(5000, 'd'));
  plant_.String(HKEY_CURRENT_USER, key_, "Path", "C:\\x\\\"quoted\"");
  plant_.Dword(HKEY_CURRENT_USER, key_, "Count", 255);
  plant_.String(HKEY_CURRENT_USER, key_ + "\\Child", "Inner", "inner");
  // A running process holds one of the files; a hosts entry sits among others.
  ASSERT_TRUE(CopyFileA(test::TestModulePath().c_str(), P("files\\hook.dll").c_str(), FALSE));
  ASSERT_TRUE(sleeper_.Start({"-", P("files\\hook.dll")})) << sleeper_.Failure();
  hosts_ = ReadAll(kHosts);
  hostsSaved_ = true;
  std::ofstream(kHosts, std::ios::binary | std::ios::app)
      << "\r\n# keep me\r\n127.0.0.9 ads.vyr-repair.example\r\n127.0.0.1 keep.example\r\n";

  Scan({Rec("Test.Repair", {Sub('2', "0", "files\\agent.dll"), Sub('2', "0", "files\\agent.exe"),
                            Sub('2', "0", "files\\hook.dll"), Sub('2', "0", "tree"),
                            "7000000127.0.0.9$SK$:ads.vyr-repair.example", "11000" + key_})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  ScanRecorder::Get().Clear();
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), 1);
  // Callback 4 per item: files (executables first), folders, registry items;
  // a hosts entry as its evidence shows it.
  EXPECT_EQ(
      RepairCallbacks(),
      (std::vector<std::string>{P("files\\agent.exe"), P("files\\agent.dll"), P("files\\hook.dll"),
                                kHosts + std::string(" \"127.0.0.9=ads.vyr-repair.example\""),
                                P("tree"), "HKCU\\" + key_ + "\r\n"}));
  EXPECT_FALSE(platform::PathExists(P("files\\hook.dll")));  // its holder was stopped
  const std::string hostsNow = ReadAll(kHosts);
  EXPECT_EQ(hostsNow.find("ads.vyr-repair.example"), std::string::npos);
  EXPECT_NE(hostsNow.find("# keep me\r\n"), std::string::npos);
  EXPECT_NE(hostsNow.find("127.0.0.1 keep.example\r\n"), std::string::npos);
  EXPECT_FALSE(platform::PathExists(P("files\\agent.exe")));
  EXPECT_FALSE(platform::PathExists(P("files\\agent.dll")));
  EXPECT_FALSE(platform::PathExists(P("tree")));
  EXPECT_FALSE(win::OpenKey(HKEY_CURRENT_USER, key_));

  // One archive directly in the backup root; the staging folder is gone.
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((backup_ + "\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    if (std::string(data.cFileName) != "." && std::string(data.cFileName) != "..")
      names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with("_Test.Repair.bak")) << names[0];
  EXPECT_EQ(names[0].size(), std::string("20261221000000_Test.Repair.bak").size());

  zip::ZipReader archive;
  ASSERT_TRUE(archive.Open(backup_ + "\\" + names[0]));
  std::map<std::string, std::string> entries;
  for (std::size_t i = 0; i < archive.EntryCount(); ++i) {
    std::string content;
    ASSERT_TRUE(archive.ExtractToMemory(i, content));
    entries[archive.Entries()[i].name] = content;
  }
  auto flat = [](std::string path) {
    std::size_t p;
    while ((p = path.find(":\\")) != std::string::npos) path.replace(p, 2, "%dir%");
    while ((p = path.find('\\')) != std::string::npos) path.replace(p, 1, "%dir%");
    return path;
  };
  EXPECT_EQ(entries[flat(P("files\\agent.dll"))], "agent dll");
  EXPECT_EQ(entries[flat(P("files\\agent.exe"))], "agent exe");
  EXPECT_EQ(entries[flat(P("tree\\deep\\data.bin"))], std::string(5000, 'd'));
  EXPECT_EQ(Lines(entries["Folder.dat"]), (std::vector<std::string>{P("tree"), P("tree\\deep")}));
  const std::vector<std::string> reg = Lines(test::RegFileText(entries["Registry.reg"]));
  ASSERT_GE(reg.size(), 6u);
  EXPECT_EQ(reg[0], "Windows Registry Editor Version 5.00");
  EXPECT_EQ(reg[1], "");
  EXPECT_EQ(reg[2], "[HKEY_CURRENT_USER\\" + key_ + "]");
}

// Each report is preceded by what a repair of it does, item by item: the
// same items, in the same order and by the same texts as the repair's own
// callbacks, so a host can show the plan before anything is touched.
TEST_F(RepairTest, TheActionsAnnouncedBeforeAReportAreWhatTheRepairDoes) {
  CreateDirectoryA(P("tree").c_str(), nullptr);
  Write(P("tree\\inner.txt"), "inner");
  Write(P("agent.exe"), "agent");
  const std::string values = key_ + "\\Values";
  plant_.String(HKEY_CURRENT_USER, values, "Home", "http://ads.example/start");
  plant_.String(HKEY_CURRENT_USER, values, "Page", "http://ads.example/page");
  plant_.String(HKEY_CURRENT_USER, values, "Extra", "x");
  plant_.Key(HKEY_CURRENT_USER, key_ + "\\Sub");
  hosts_ = ReadAll(kHosts);
  hostsSaved_ = true;
  std::ofstream(kHosts, std::ios::binary | std::ios::app)
      << "\r\n127.0.0.9 ads.vyr-plan.example\r\n";

  Scan({Rec("Test.Plan", {Sub('2', "0", "agent.exe"), Sub('2', "0", "tree"),
                          "7000000127.0.0.9$SK$:ads.vyr-plan.example",
                          "11200" + values + "$SK$:Home$SV$:$SF$:ads$SC$:about:blank",
                          // A null replacement writes empty data, and is shown as such.
                          "11200" + values + "$SK$:Page$SV$:$SF$:ads$SC$:$VYR_NULL$",
                          "11100" + values + "$SK$:Extra", "11000" + key_ + "\\Sub"})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  const std::string hostsLine = kHosts + std::string(" \"127.0.0.9=ads.vyr-plan.example\"");
  const std::string v = "HKCU\\" + values;
  EXPECT_EQ(RepairCallbacks(VYR_CB_FINDING_ACTION),
            (std::vector<std::string>{
                "0\tdelete file\t\t" + P("agent.exe"),
                "0\tremove hosts entry\t\t" + hostsLine,
                "0\tdelete folder\t\t" + P("tree"),
                "0\treset value\tabout:blank\t" + v + " \"Home = http://ads.example/start\"",
                "0\treset value\t\t" + v + " \"Page = http://ads.example/page\"",
                "0\tdelete value\t\t" + v + " \"Extra = x\"",
                "0\tdelete key\t\tHKCU\\" + key_ + "\\Sub",
            }));
  // The announcements come before the report.
  const std::vector<int> codes = ScanRecorder::Get().Codes();
  const auto report = std::find(codes.begin(), codes.end(), VYR_CB_FINDING);
  ASSERT_NE(report, codes.end());
  EXPECT_EQ(std::count(codes.begin(), report, VYR_CB_FINDING_ACTION), 7);

  std::vector<std::string> objects;
  for (const std::string& text : RepairCallbacks(VYR_CB_FINDING_ACTION)) {
    objects.push_back(text.substr(text.find('\t', text.find('\t', 2) + 1) + 1));
  }
  ScanRecorder::Get().Clear();
  ASSERT_EQ(VYR_Repair(0, backup_.c_str()), 1);
  std::vector<std::string> repaired = RepairCallbacks();
  for (std::string& text : repaired) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.pop_back();
  }
  EXPECT_EQ(repaired, objects);
  EXPECT_STREQ(ReadValue(HKEY_CURRENT_USER, values, "Home").second.c_str(), "about:blank");
  EXPECT_STREQ(ReadValue(HKEY_CURRENT_USER, values, "Page").second.c_str(), "");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, values, "Extra").first, 0u);
  EXPECT_FALSE(win::OpenKey(HKEY_CURRENT_USER, key_ + "\\Sub"));
  EXPECT_FALSE(platform::PathExists(P("tree")));
}

// A hosts file with CR-only line ends and several names on a line: the repair
// takes out only the names the Finding is about, and every other byte stays.
TEST_F(RepairTest, HostsEntriesAreRemovedExactly) {
  hosts_ = ReadAll(kHosts);
  hostsSaved_ = true;
  const std::string planted =
      "# vyr test\r"
      "127.0.0.9 localhost ads.vyr-repair.example\ttracker.vyr-repair.example # mine\r"
      "127.0.0.9 keep.vyr-repair.example\r"
      "\r"
      "0.0.0.0 ads.vyr-repair.example\r"
      "127.0.0.9\tads.vyr-repair.example.com\r"
      "127.0.0.9 ADS.vyr-repair.example";
  Write(kHosts, planted);

  Scan({Rec("Test.Hosts", {"7000000127.0.0.9$SK$:ads.vyr-repair.example",
                           "7000000127.0.0.9$SK$:$SF$:tracker.vyr"})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  // What the host was shown: the entries' host names run together, without
  // the comment.
  const std::vector<test::Report> reports = ScanRecorder::Get().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fileEvidence,
            std::string(kHosts) + " \"127.0.0.9=ads.vyr-repair.example\"\r\n" + kHosts +
                " \"127.0.0.9=localhostads.vyr-repair.exampletracker.vyr-repair.example\"\r\n");
  EXPECT_EQ(reports[0].evidenceCount, 2);

  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), 1);
  EXPECT_EQ(ReadAll(kHosts),
            "# vyr test\r"
            "127.0.0.9 localhost # mine\r"
            "127.0.0.9 keep.vyr-repair.example\r"
            "\r"
            "0.0.0.0 ads.vyr-repair.example\r"
            "127.0.0.9\tads.vyr-repair.example.com\r");
  ASSERT_EQ(Archives().size(), 1u);
}

// Real hosts files end lines with comments: a pattern matches the names and
// never the comment, and the repair takes out the names it matched, the
// comment staying where a name is left on the line.
TEST_F(RepairTest, HostsLinesWithATrailingCommentAreFoundByTheirNames) {
  hosts_ = ReadAll(kHosts);
  hostsSaved_ = true;
  Write(kHosts,
        "# vyr test\r\n"
        "0.0.0.0 ads.vyr-c1.example # tracker\r\n"
        "0.0.0.0 ads.vyr-c2.example#tracker\r\n"
        "0.0.0.0\tads.vyr-c3.example\t#\ttracker\r\n"
        "0.0.0.0 keep.vyr-c4.example ads.vyr-c4.example # ads.vyr-c4 too\r\n"
        "0.0.0.0 keep.vyr-c5.example # ads.vyr-c5.example\r\n"
        "0.0.0.0 ads.vyr-c6.example #tracker\r\n");
  struct Case {
    const char* what;
    std::string sub;
    std::string shown;  // the address=host part of the evidence; empty: no finding
  };
  const Case cases[] = {
      {"blank before the comment", "70000000.0.0.0$SK$:ads.vyr-c1.example",
       "0.0.0.0=ads.vyr-c1.example"},
      {"\"#\" glued to the name", "70000000.0.0.0$SK$:ADS.vyr-c2.example",
       "0.0.0.0=ads.vyr-c2.example"},
      {"tabs", "70000000.0.0.0$SK$:ads.vyr-c3.example", "0.0.0.0=ads.vyr-c3.example"},
      {"containment beside a name that stays", "70000000.0.0.0$SK$:$SF$:ads.vyr-c4",
       "0.0.0.0=keep.vyr-c4.exampleads.vyr-c4.example"},
      {"containment in the comment alone", "70000000.0.0.0$SK$:$SF$:ads.vyr-c5", ""},
      {"the comment in an equal text", "70000000.0.0.0$SK$:ads.vyr-c6.example#tracker", ""},
  };
  // One threat per case, named by its place in the table.
  std::vector<std::string> records;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    records.push_back(Rec("Test.Hosts" + std::to_string(i), {cases[i].sub}));
  }
  Scan(records);

  std::map<std::string, std::string> shown;
  for (const test::Report& r : ScanRecorder::Get().Reports()) shown[r.name] = r.fileEvidence;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string expected =
        c.shown.empty() ? "" : std::string(kHosts) + " \"" + c.shown + "\"\r\n";
    EXPECT_EQ(shown["Test.Hosts" + std::to_string(i)], expected) << c.what;
  }
  ASSERT_EQ(Engine().findings.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(VYR_Repair(i, ""), 1) << i;
  EXPECT_EQ(ReadAll(kHosts),
            "# vyr test\r\n"
            "0.0.0.0 keep.vyr-c4.example # ads.vyr-c4 too\r\n"
            "0.0.0.0 keep.vyr-c5.example # ads.vyr-c5.example\r\n"
            "0.0.0.0 ads.vyr-c6.example #tracker\r\n");
}

TEST_F(RepairTest, WhatStaysLockedGoesToTheFixScript) {
  Write(P("locked.exe"), "locked");
  Write(P("free.txt"), "free");
  plant_.String(HKEY_CURRENT_USER, key_, "Home", "http://ads.example");
  Scan({Rec("Test.Locked", {Sub('2', "0", "locked.exe"), Sub('2', "0", "free.txt"),
                            "11100" + key_ + "$SK$:Home"})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  // Held open without sharing: no deletion can succeed while the handle lives.
  win::UniqueFile hold(
      CreateFileA(P("locked.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(hold);
  EXPECT_EQ(VYR_Repair(0, ""), 1);
  EXPECT_TRUE(platform::PathExists(P("locked.exe")));
  EXPECT_FALSE(platform::PathExists(P("free.txt")));
  ASSERT_TRUE(Engine().pendingRepairs);
  ASSERT_EQ(Engine().pendingRepairs->files.size(), 1u);

  EXPECT_EQ(VYR_AllRepair(), 5);
  EXPECT_FALSE(Engine().pendingRepairs);
  hold.reset();

  std::vector<FixScriptOp> ops;
  for (const FixScriptLine& line : SplitFixScriptText(ReadAll(script_))) {
    ParsedFixLine parsed = ParseFixScriptLine(line.text);
    ASSERT_TRUE(parsed.ok()) << line.text;
    ops.push_back(parsed.op);
  }
  ASSERT_EQ(ops.size(), 3u);  // the registry item, then both files
  EXPECT_EQ(ops[0].kind, FixOpKind::kDeleteValue);
  EXPECT_EQ(ops[0].keyPath, key_);
  EXPECT_EQ(ops[0].valueName, "Home");
  // The files exactly as they were examined: fixer.exe removes each only
  // while it is still that object.
  EXPECT_EQ(ops[1].kind, FixOpKind::kDeleteExactFile);
  EXPECT_EQ(ops[1].path, P("locked.exe"));
  EXPECT_NE(ops[1].stamp.index, 0u);
  EXPECT_EQ(ops[1].stamp.size, 6u);
  EXPECT_EQ(ops[1].baseLength, ResolveLocation(25).size());
  EXPECT_EQ(ops[2].kind, FixOpKind::kDeleteExactFile);
  EXPECT_EQ(ops[2].path, P("free.txt"));

  EXPECT_EQ(VYR_AllRepair(), 1);  // nothing pending any more
}

TEST_F(RepairTest, RestoreBringsTheRepairedThreatBackExactly) {
  CreateDirectoryA(P("app").c_str(), nullptr);
  CreateDirectoryA(P("app\\sub").c_str(), nullptr);
  // No file lies in this folder, so no file entry can bring it back; it depends on the folder
  // list.
  CreateDirectoryA(P("app\\empty").c_str(), nullptr);
  std::string binary;
  // 131 is odd, so each run of 256 bytes holds every byte value once (0, 131, 6, ...), NUL and
  // line ends included. A copy in text mode would change the content.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 131) % 256);
  Write(P("app\\sub\\payload.bin"), binary);
  Write(P("loose.exe"), "loose exe");
  // The explicit length is needed because the third byte is NUL and would end the string early.
  const std::string bytes("\x01\xab\x00\xff", 4);
  plant_.String(HKEY_CURRENT_USER, key_, "Path", "C:\\x\\\"q\"");
  // The largest DWORD, all bits set, would show a value handled as signed or cut short.
  plant_.Dword(HKEY_CURRENT_USER, key_, "Count", 4294967295u);
  plant_.Value(HKEY_CURRENT_USER, key_, "Blob", REG_BINARY, bytes.data(), 4);
  // An empty name addresses the key's default value.
  plant_.String(HKEY_CURRENT_USER, key_ + "\\Child", "", "default");

  Scan({Rec("Test.RoundTrip", {Sub('2', "0", "loose.exe"), Sub('2', "0", "app"), "11000" + key_})});
  ASSERT_EQ(VYR_Repair(0, backup_.c_str()), 1);
  // These must hold before the restore; otherwise leftovers would satisfy the checks that follow
  // it.
  ASSERT_FALSE(platform::PathExists(P("app")));
  ASSERT_FALSE(platform::PathExists(P("loose.exe")));
  ASSERT_FALSE(win::OpenKey(HKEY_CURRENT_USER, key_));
  const std::vector<std::string> archives = FolderEntries(backup_);
  ASSERT_EQ(archives.size(), 1u);

  EXPECT_EQ(VYR_Restore((backup_ + "\\" + archives[0]).c_str()), 1);
  EXPECT_EQ(ReadAll(P("loose.exe")), "loose exe");
  EXPECT_EQ(ReadAll(P("app\\sub\\payload.bin")), binary);
  EXPECT_TRUE(platform::PathExists(P("app\\empty")));
  // Registry strings are compared with their terminating NUL: eight characters plus one give the
  // length 9.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key_, "Path"),
            std::make_pair(DWORD{REG_SZ}, std::string("C:\\x\\\"q\"\0", 9)));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key_, "Count"),
            std::make_pair(DWORD{REG_DWORD}, std::string("\xff\xff\xff\xff", 4)));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key_, "Blob"), std::make_pair(DWORD{REG_BINARY}, bytes));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key_ + "\\Child", ""),
            std::make_pair(DWORD{REG_SZ}, std::string("default\0", 8)));
  // The work folder beside the archive is gone again.
  EXPECT_EQ(FolderEntries(backup_), archives);
}

TEST_F(RepairTest, FixerRemovesWhatTheRepairHadToDefer) {
  CreateDirectoryA(P("busy").c_str(), nullptr);
  Write(P("busy\\held.exe"), "held");
  plant_.String(HKEY_CURRENT_USER, key_, "Start", "held.exe");
  Scan({Rec("Test.Deferred", {Sub('2', "0", "busy\\held.exe"), Sub('2', "0", "busy"),
                              "11100" + key_ + "$SK$:Start"})});
  {
    // The handle lives to the end of this block, across both calls, and its closing is what lets
    // the fixer delete the file later.
    win::UniqueFile hold(CreateFileA(P("busy\\held.exe").c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    ASSERT_EQ(VYR_Repair(0, ""), 1);
    ASSERT_EQ(VYR_AllRepair(), 5);
  }
  ASSERT_TRUE(platform::PathExists(script_));
  ASSERT_TRUE(platform::PathExists(P("busy\\held.exe")));
  // The value went at once; put it back so that the script's line has work.
  plant_.String(HKEY_CURRENT_USER, key_, "Start", "held.exe");

  // The files are free now: fixer carries the script out and deletes it.
  EXPECT_EQ(test::RunFixer(host_), 0);
  EXPECT_FALSE(platform::PathExists(P("busy\\held.exe")));
  // A folder can be removed only when empty, so held.exe has to go before it.
  EXPECT_FALSE(platform::PathExists(P("busy")));
  // The value was planted as REG_SZ, which is 1; type 0 shows that it is no longer there.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key_, "Start").first, 0u);
  EXPECT_FALSE(platform::PathExists(script_));
}

TEST_F(RepairTest, ResultCodes) {
  Engine().mainDb = {};
  EXPECT_EQ(VYR_Repair(0, nullptr), 4);
  Write(P("one.txt"), "1");
  Scan({Rec("Test.One", {Sub('2', "0", "one.txt")})});
  // With a single finding the only valid index is 0, so 1 is just past the end and -1 below the
  // start.
  EXPECT_EQ(VYR_Repair(1, nullptr), 4);
  EXPECT_EQ(VYR_Repair(-1, nullptr), 4);
  EXPECT_EQ(VYR_AllRepair(), 1);  // no repair since the last one
  EXPECT_EQ(VYR_Repair(0, nullptr), 1);
  EXPECT_FALSE(platform::PathExists(P("one.txt")));
  // The repair removed everything, so nothing is pending and no script is written.
  EXPECT_EQ(VYR_AllRepair(), 1);
  EXPECT_FALSE(platform::PathExists(script_));
}

}  // namespace
}  // namespace vyr
