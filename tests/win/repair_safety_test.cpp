// Nothing is lost: with a backup asked for, nothing is removed, now or later
// by fixer.exe, without its copy in a complete archive that was read back,
// and a restore brings it back exactly. Each case is one way the repair used
// to lose data.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/fix_script.h"
#include "common/win/exact_object.h"
#include "engine/repair/backup.h"
#include "engine/repair/zip/zip_reader.h"
#include "engine/repair/zip/zip_writer.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::ArchiveEntries;
using test::FolderEntries;
using test::ReadAll;
using test::Rec;
using test::RepairTest;
using test::RunAndWait;
using test::RunFixer;
using test::ScanRecorder;
using test::Write;
using win::UniqueFile;
using win::UniqueHandle;

UniqueFile Hold(const std::string& path, DWORD share) {
  return UniqueFile(
      CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

class RepairSafetyTest : public RepairTest {
 protected:
  // One record of a file and a registry value, both planted.
  void PlantFileAndValue() {
    Write(P("payload.dll"), "payload");
    plant_.String(HKEY_CURRENT_USER, key_, "Start", "payload.dll");
    Scan({Rec("Test.Safety", {Sub('2', "0", "payload.dll"), "11100" + key_ + "$SK$:Start"})});
    ASSERT_EQ(Engine().findings.size(), 1u);
  }
  bool ValueThere() const {
    return test::ReadValue(HKEY_CURRENT_USER, key_, "Start").first == REG_SZ;
  }
};

// A backup that cannot be made removes nothing and says so: a root under a
// missing folder, under a file, on a drive that does not exist, and a root
// where the copies fit but the archive's name does not.
TEST_F(RepairSafetyTest, BackupThatCannotBeMadeRemovesNothing) {
  PlantFileAndValue();
  Write(P("a file"), "x");
  const std::string longRoot = root_ + "\\" + std::string(234 - root_.size() - 1, 'r');
  ASSERT_EQ(longRoot.size(), 234u);
  const struct {
    const char* label;
    std::string root;
  } cases[] = {
      {"missing parent", root_ + "\\no such folder\\backups"},
      {"under a file", P("a file") + "\\backups"},
      {"no such drive", "K:\\vyr-backups"},
      {"archive name too long", longRoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(0, c.root.c_str()), VYR_BACKUP_FAILED);
    EXPECT_EQ(ReadAll(P("payload.dll")), "payload");
    EXPECT_TRUE(ValueThere());
    EXPECT_TRUE(RepairCallbacks().empty());
    EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_NO_COPY).size(), 2u);
    // Nothing half-made stays: no staging folder, no archive, no temporary.
    if (GetFileAttributesA(c.root.c_str()) != INVALID_FILE_ATTRIBUTES) {
      EXPECT_TRUE(FolderEntries(c.root).empty()) << FolderEntries(c.root).front();
    }
  }
  // Nothing was left pending for fixer.exe either.
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_FALSE(platform::PathExists(script_));
}

// An item whose copy fails stays where it is and is never deferred; the rest
// of the Finding goes, on the strength of its own copies. A path whose
// flattened name is longer than a file name may be is no such item: its
// copy gets a cut name, and the manifest says where it belongs.
TEST_F(RepairSafetyTest, AnItemWithoutItsCopyStaysAndIsNotDeferred) {
  std::string deep = "d";
  for (int i = 0; i < 7; ++i) deep += "\\" + std::string(20, static_cast<char>('a' + i));
  std::string folder = root_;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = deep.find('\\', at + 1);
    folder = root_ + "\\" + deep.substr(0, next);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    at = next;
  }
  const std::string longFile = folder + "\\far.dll";
  Write(longFile, "far");
  ASSERT_GT(FlattenedName(longFile).size(), 255u);
  ASSERT_LT(longFile.size(), 260u);
  Write(P("held.dll"), "held");
  Write(P("free.dll"), "free");
  Scan({Rec("Test.NoCopy", {Sub('2', "0", deep + "\\far.dll"), Sub('2', "0", "held.dll"),
                            Sub('2', "0", "free.dll")})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  {
    const UniqueFile held = Hold(P("held.dll"), 0);  // nobody may read it meanwhile
    ASSERT_TRUE(held);
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_PARTIAL);
  }
  EXPECT_EQ(ReadAll(P("held.dll")), "held");
  EXPECT_FALSE(platform::PathExists(P("free.dll")));
  EXPECT_FALSE(platform::PathExists(longFile));
  EXPECT_EQ(RepairCallbacks(), (std::vector<std::string>{longFile, P("free.dll")}));
  EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_NO_COPY), std::vector<std::string>{P("held.dll")});
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  const auto entries = ArchiveEntries(archives[0]);
  EXPECT_EQ(entries.at(FlattenedName(P("free.dll"))), "free");
  std::multiset<std::string> contents;
  for (const auto& [name, data] : entries) contents.insert(data);
  EXPECT_EQ(contents.count("far"), 1u);
  EXPECT_EQ(contents.count("held"), 0u);
  EXPECT_EQ(entries.size(), 3u);  // the two copies and the manifest

  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_FALSE(platform::PathExists(script_));
  EXPECT_EQ(ReadAll(P("held.dll")), "held");

  ASSERT_EQ(VYR_Restore(archives[0].c_str()), 1);
  EXPECT_EQ(ReadAll(longFile), "far");
}

// Two Findings of one threat name repaired in one second, and a second
// repair of one Finding: every archive stays, none replaces another.
TEST_F(RepairSafetyTest, ArchivesNeverReplaceEachOther) {
  Write(P("one.dll"), "one");
  Write(P("two.dll"), "two");
  Scan(
      {Rec("Test.Same", {Sub('2', "0", "one.dll")}), Rec("Test.Same", {Sub('2', "0", "two.dll")})});
  ASSERT_EQ(Engine().findings.size(), 2u);
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_EQ(VYR_Repair(1, backup_.c_str()), VYR_OK);
  // The threat came back; the same Finding is repaired again.
  Write(P("one.dll"), "one again");
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);

  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 3u);
  std::multiset<std::string> contents;
  for (const std::string& archive : archives) {
    for (const auto& [name, data] : ArchiveEntries(archive)) {
      if (name != kManifestName) contents.insert(data);
    }
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"one", "two", "one again"}));
}

// A link inside a folder that is to be removed: the folder is left in place
// with everything in it, and what the link points to is never touched, with
// a backup or without.
TEST_F(RepairSafetyTest, FoldersHoldingALinkAreLeftInPlace) {
  CreateDirectoryA(P("outside").c_str(), nullptr);
  Write(P("outside\\precious.txt"), "precious");
  for (const bool toFolder : {true, false}) {
    for (const std::string& backupRoot : {backup_, std::string()}) {
      SCOPED_TRACE(std::string(toFolder ? "link to a folder" : "link to a file") +
                   (backupRoot.empty() ? ", no backup" : ", with a backup"));
      test::RemoveTree(P("threat"));
      CreateDirectoryA(P("threat").c_str(), nullptr);
      Write(P("threat\\own.txt"), "own");
      const std::string target = toFolder ? P("outside") : P("outside\\precious.txt");
      ASSERT_TRUE(links_.Make(target, P("threat\\link")));
      Scan({Rec("Test.Link", {Sub('2', "0", "threat")})});
      ASSERT_FALSE(Engine().findings.empty());
      ScanRecorder::Get().Clear();

      EXPECT_EQ(VYR_Repair(static_cast<int>(Engine().findings.size()) - 1, backupRoot.c_str()),
                VYR_PARTIAL);
      EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_LINK), std::vector<std::string>{P("threat")});
      EXPECT_EQ(ReadAll(P("threat\\own.txt")), "own");
      EXPECT_EQ(ReadAll(P("outside\\precious.txt")), "precious");
      EXPECT_EQ(VYR_AllRepair(), VYR_OK);
      links_.RemoveAll();
    }
  }
  EXPECT_TRUE(Archives().empty());
}

// What regedit exports of a key before its repair, it exports again after the
// restore, byte for byte: every value type, a value of 60 KB, a name of 300
// characters, a line break inside a string, subkeys.
TEST_F(RepairSafetyTest, RegistryComesBackExactly) {
  const std::wstring key(key_.begin(), key_.end());
  const auto set = [&](const std::wstring& sub, const std::wstring& name, DWORD type,
                       const std::string& data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name.empty() ? nullptr : name.c_str(), 0, type,
                   reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    RegCloseKey(k);
  };
  const auto wide = [](std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2) +
           std::string(2, '\0');
  };
  std::string large(61440, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
  set(L"", L"", REG_SZ, wide(L"default \"quoted\" C:\\path"));
  set(L"", L"text", REG_SZ, wide(L"line one\r\nline two"));
  set(L"", L"expand", REG_EXPAND_SZ, wide(L"%SystemRoot%\\system32"));
  set(L"", L"multi", REG_MULTI_SZ, wide(std::wstring(L"one\0two\0", 8)));
  set(L"", L"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4));
  set(L"", L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  set(L"", L"none", REG_NONE, std::string("\x00\x01", 2));
  set(L"", L"binary", REG_BINARY, large);
  set(L"", std::wstring(300, L'n'), REG_SZ, wide(L"a long name"));
  set(L"\\Sub", L"inner", REG_DWORD, std::string("\x01\0\0\0", 4));
  set(L"\\Sub\\Deeper", L"", REG_BINARY, "");
  Scan({Rec("Test.RegExact", {"11000" + key_})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  const std::string before = root_ + "\\before.reg";
  const std::string after = root_ + "\\after.reg";
  const std::string exportKey = "\"HKEY_CURRENT_USER\\" + key_ + "\"";
  ASSERT_EQ(RunAndWait("regedit.exe /E \"" + before + "\" " + exportKey), 0);
  ASSERT_GT(ReadAll(before).size(), 61440u * 3);

  ASSERT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  ASSERT_FALSE(win::OpenKey(HKEY_CURRENT_USER, key_));
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  ASSERT_EQ(VYR_Restore(archives[0].c_str()), VYR_OK);

  ASSERT_EQ(RunAndWait("regedit.exe /E \"" + after + "\" " + exportKey), 0);
  EXPECT_TRUE(ReadAll(after) == ReadAll(before));
}

// Two hosts entries of one Finding: the archive holds the hosts file as it
// was before the first of them went, and the restore brings both back.
TEST_F(RepairSafetyTest, HostsEntriesComeBackTogether) {
  hosts_ = ReadAll(kHosts);
  hostsSaved_ = true;
  const std::string ours =
      "127.0.0.9 first.vyr-safety.example\r\n127.0.0.9 second.vyr-safety.example\r\n";
  std::ofstream(kHosts, std::ios::binary | std::ios::trunc) << hosts_ << "\r\n" << ours;
  const std::string planted = ReadAll(kHosts);
  Scan({Rec("Test.Hosts", {"7000000127.0.0.9$SK$:first.vyr-safety.example",
                           "7000000127.0.0.9$SK$:second.vyr-safety.example"})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  ASSERT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_EQ(ReadAll(kHosts).find("vyr-safety"), std::string::npos);
  // Each entry is named as the report showed it, not as the whole file.
  const std::vector<std::string> items = RepairCallbacks();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].ends_with(" \"127.0.0.9=first.vyr-safety.example\"")) << items[0];
  EXPECT_TRUE(items[1].ends_with(" \"127.0.0.9=second.vyr-safety.example\"")) << items[1];
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(ArchiveEntries(archives[0]).at(FlattenedName(kHosts)), planted);

  ASSERT_EQ(VYR_Restore(archives[0].c_str()), VYR_OK);
  EXPECT_EQ(ReadAll(kHosts), planted);
}

// Items that name the system's own objects, from wherever they come (a
// process database that lists explorer.exe, a Finding of an older engine):
// the repair leaves them, says so, and removes the threat's own.
TEST_F(RepairSafetyTest, ProtectedItemsAreLeftWhereverTheyCameFrom) {
  Write(P("threat.dll"), "threat");
  Scan({Rec("Test.Protected", {Sub('2', "0", "threat.dll")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  Finding& finding = *Engine().findings[0];
  const std::string launcher = platform::SystemDirectory() + "\\rundll32.exe";
  ASSERT_TRUE(platform::PathExists(launcher));
  auto file = std::make_unique<FileItem>();
  file->owner = finding.Owner();
  file->path = launcher;
  finding.fileItems.push_back(std::move(file));
  auto folder = std::make_unique<FolderItem>();
  folder->owner = finding.Owner();
  folder->path = platform::WindowsDirectory();
  finding.folderItems.push_back(std::move(folder));
  auto key = std::make_unique<RegistryItem>();
  key->owner = finding.Owner();
  key->root = 0x80000001u;
  key->keyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  key->target = RegistryTarget::kKey;
  key->displayLine = "HKCU\\" + key->keyPath + "\r\n";
  finding.registryItems.push_back(std::move(key));

  for (const std::string& root : {backup_, std::string()}) {
    SCOPED_TRACE(root.empty() ? "no backup" : "with a backup");
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(0, root.c_str()), VYR_PARTIAL);
    EXPECT_EQ(
        RepairCallbacks(VYR_CB_REPAIR_PROTECTED),
        (std::vector<std::string>{launcher, platform::WindowsDirectory(),
                                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\r\n"}));
    EXPECT_TRUE(platform::PathExists(launcher));
    EXPECT_TRUE(
        win::OpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
    EXPECT_EQ(VYR_AllRepair(), VYR_OK);
    Write(P("threat.dll"), "threat");  // for the second round
  }
  EXPECT_EQ(RepairCallbacks(), std::vector<std::string>{P("threat.dll")});
}

// Deletions that fail in the repair's pass are each tried once more at its
// end, not only the first of them.
TEST_F(RepairSafetyTest, EveryFailedDeletionIsTriedAgain) {
  Write(P("a.txt"), "a");
  Write(P("b.txt"), "b");
  plant_.String(HKEY_CURRENT_USER, key_, "Last", "x");
  Scan({Rec("Test.Retry",
            {Sub('2', "0", "a.txt"), Sub('2', "0", "b.txt"), "11100" + key_ + "$SK$:Last"})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  // Readable for the copies, not deletable, until the last item comes up.
  UniqueFile a = Hold(P("a.txt"), FILE_SHARE_READ);
  UniqueFile b = Hold(P("b.txt"), FILE_SHARE_READ);
  ScanRecorder::Get().onEvent = [&](int code, const char* text) {
    if (code == VYR_CB_REPAIR_ITEM && std::string(text).find("Last") != std::string::npos) {
      a.reset();
      b.reset();
    }
  };
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  ScanRecorder::Get().onEvent = nullptr;
  EXPECT_FALSE(platform::PathExists(P("a.txt")));
  EXPECT_FALSE(platform::PathExists(P("b.txt")));
}

std::vector<FixScriptOp> ScriptOps(const std::string& path) {
  std::vector<FixScriptOp> ops;
  for (const FixScriptLine& line : SplitFixScriptText(ReadAll(path))) {
    const ParsedFixLine parsed = ParseFixScriptLine(line.text);
    if (parsed.ok()) ops.push_back(parsed.op);
  }
  return ops;
}

// Only what has its copy gets a fix-script line, and VYR_AllRepair says 5
// only when the lines are really in the script.
TEST_F(RepairSafetyTest, TheFixScriptHoldsOnlyWhatHasItsCopy) {
  Write(P("busy.dll"), "busy");
  Write(P("locked.dll"), "locked");
  Scan({Rec("Test.Defer", {Sub('2', "0", "busy.dll"), Sub('2', "0", "locked.dll")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  {
    const UniqueFile busy = Hold(P("busy.dll"), FILE_SHARE_READ);  // copied, not deleted
    const UniqueFile locked = Hold(P("locked.dll"), 0);            // not even copied
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_PARTIAL);
    EXPECT_EQ(VYR_AllRepair(), VYR_FIX_SCRIPT_WRITTEN);
  }
  // The host hears which item waits for fixer.exe; the one without a copy
  // was named as left in place by the repair.
  EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_DEFERRED), std::vector<std::string>{P("busy.dll")});
  const std::vector<FixScriptOp> ops = ScriptOps(script_);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, FixOpKind::kDeleteExactFile);
  EXPECT_EQ(ops[0].path, P("busy.dll"));
  EXPECT_EQ(ReadAll(P("locked.dll")), "locked");
}

// A script that cannot be written, or a host name that names no script:
// VYR_AllRepair says what could neither be removed nor deferred.
TEST_F(RepairSafetyTest, AFixScriptThatCannotBeWrittenIsNoSuccess) {
  for (const bool badName : {false, true}) {
    SCOPED_TRACE(badName ? "host name names no file" : "script held open");
    Write(P("busy.dll"), "busy");
    Scan({Rec("Test.NoScript", {Sub('2', "0", "busy.dll")})});
    ASSERT_FALSE(Engine().findings.empty());
    // Set after the scan, whose temporary file the name names too.
    if (badName) SetVYRCallBack(ScanRecorder::Callback, "bad|name");
    const int index = static_cast<int>(Engine().findings.size()) - 1;
    Write(script_, "");
    const UniqueFile script = Hold(script_, FILE_SHARE_READ);  // no other writer
    const UniqueFile busy = Hold(P("busy.dll"), FILE_SHARE_READ);
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(index, backup_.c_str()), VYR_OK);
    EXPECT_EQ(VYR_AllRepair(), VYR_PARTIAL);
    EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_NOT_DEFERRED), std::vector<std::string>{P("busy.dll")});
    EXPECT_TRUE(RepairCallbacks(VYR_CB_REPAIR_DEFERRED).empty());
    EXPECT_EQ(ReadAll(script_), "");
  }
}

// After a restore nothing deferred removes what came back: not fixer.exe
// from its script, not VYR_AllRepair from what was still pending.
TEST_F(RepairSafetyTest, RestoreCancelsDeferredRemovals) {
  CreateDirectoryA(P("app").c_str(), nullptr);
  Write(P("app\\gone.dll"), "gone");
  Write(P("app\\busy.dll"), "busy");
  Write(P("pending.dll"), "pending");
  plant_.String(HKEY_CURRENT_USER, key_, "Start", "app\\gone.dll");
  Scan({Rec("Test.Back", {Sub('2', "0", "app\\gone.dll"), Sub('2', "0", "app\\busy.dll"),
                          Sub('2', "0", "app"), "11100" + key_ + "$SK$:Start"}),
        Rec("Test.Pending", {Sub('2', "0", "pending.dll")})});
  ASSERT_EQ(Engine().findings.size(), 2u);
  {
    const UniqueFile busy = Hold(P("app\\busy.dll"), FILE_SHARE_READ);
    ASSERT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
    ASSERT_EQ(VYR_AllRepair(), VYR_FIX_SCRIPT_WRITTEN);
  }
  // The whole Finding is in the script: value, both files, the folder.
  ASSERT_EQ(ScriptOps(script_).size(), 4u);
  ASSERT_FALSE(platform::PathExists(P("app\\gone.dll")));
  const std::vector<std::string> firstArchives = Archives();
  ASSERT_EQ(firstArchives.size(), 1u);

  // A second Finding waits for VYR_AllRepair when the restore of its own
  // archive comes.
  {
    const UniqueFile pending = Hold(P("pending.dll"), FILE_SHARE_READ);
    ASSERT_EQ(VYR_Repair(1, backup_.c_str()), VYR_OK);
  }
  std::vector<std::string> archives = Archives();
  std::erase(archives, firstArchives[0]);
  ASSERT_EQ(archives.size(), 1u);
  ASSERT_EQ(VYR_Restore(archives[0].c_str()), VYR_OK);
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_EQ(ReadAll(P("pending.dll")), "pending");

  // A line of something else that the restore does not bring back stays.
  Write(P("other.dll"), "other");
  FixScriptOp other;
  other.kind = FixOpKind::kDeleteExactFile;
  other.path = P("other.dll");
  {
    // Closed again at once: an open handle would keep the name after its
    // deletion.
    const win::ExactObject file =
        win::OpenExact({std::wstring(other.path.begin(), other.path.end()), 0}, 0);
    ASSERT_EQ(file.state, win::ObjectState::kPresent);
    other.stamp = file.stamp;
  }
  const std::optional<std::string> otherLine = FormatFixScriptLine(other);
  ASSERT_TRUE(otherLine.has_value());
  std::ofstream(script_, std::ios::binary | std::ios::app) << *otherLine;

  ASSERT_EQ(VYR_Restore(firstArchives[0].c_str()), VYR_OK);
  EXPECT_EQ(ReadAll(P("app\\gone.dll")), "gone");
  EXPECT_TRUE(ValueThere());
  EXPECT_EQ(ScriptOps(script_), std::vector<FixScriptOp>{other});

  // fixer.exe, run later, removes that one and nothing that came back.
  EXPECT_EQ(RunFixer(host_), 0);
  EXPECT_FALSE(platform::PathExists(P("other.dll")));
  EXPECT_EQ(ReadAll(P("app\\gone.dll")), "gone");
  EXPECT_EQ(ReadAll(P("app\\busy.dll")), "busy");
  EXPECT_TRUE(ValueThere());
}

// Whether a file appeared while the process runs; false once it has ended.
template <class Seen>
bool WaitWhileRunning(HANDLE process, Seen&& seen) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 120000) {
    if (seen()) return true;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
    SwitchToThread();
  }
  return false;
}

// Pseudo-random bytes, the same for one seed: data that neither compresses
// nor reads as anything else.
std::string NoiseBytes(std::size_t size, uint32_t state) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

bool AnyMatch(const std::string& pattern) {
  WIN32_FIND_DATAA data;
  const win::UniqueFind find(FindFirstFileA(pattern.c_str(), &data));
  return static_cast<bool>(find);
}

// A host killed at any moment of a repair: whatever is gone has its copy in
// an archive that reads back whole, and no archive that does not read back
// whole carries the archive's name. The moments: while the copies are made,
// while the archive is written, at the first and at a later removal.
TEST_F(RepairSafetyTest, AHostKilledAtAnyMomentLosesNothing) {
  // Large enough that copying and packing take a while.
  const std::string big = NoiseBytes(24u << 20, 1);
  const std::vector<std::pair<std::string, std::string>> files = {
      {P("kill\\big.bin"), big}, {P("kill\\a.dll"), "a"}, {P("b.dll"), "b"}};
  ASSERT_TRUE(test::WriteMainDatabase(
      dbPath_, {Rec("Test.Kill", {Sub('2', "0", "b.dll"), Sub('2', "0", "kill"),
                                  "11100" + key_ + "$SK$:Start"})}));
  const std::string staging = backup_ + "\\Test.Kill";

  enum class Moment { kCopying, kPacking, kRemoval };
  const struct {
    const char* label;
    Moment moment;
    int killAt;  // for removals: the n-th item announced
  } cases[] = {
      {"while the copies are made", Moment::kCopying, 0},
      {"while the archive is written", Moment::kPacking, 0},
      {"at the first removal", Moment::kRemoval, 1},
      {"at the second removal", Moment::kRemoval, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::RemoveTree(backup_);
    CreateDirectoryA(P("kill").c_str(), nullptr);
    for (const auto& [path, content] : files) Write(path, content);
    plant_.String(HKEY_CURRENT_USER, key_, "Start", "b.dll");

    std::string command = "\"" + test::BinFolder() + "\\repair_host.exe\" repair_kill \"" +
                          dbPath_ + "\" \"" + backup_ + "\" " + std::to_string(c.killAt);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                               nullptr, nullptr, &startup, &info));
    const UniqueHandle process(info.hProcess), thread(info.hThread);
    if (c.moment != Moment::kRemoval) {
      const bool reached = WaitWhileRunning(process.get(), [&] {
        return c.moment == Moment::kCopying ? AnyMatch(staging + "\\*%dir%big.bin")
                                            : AnyMatch(backup_ + "\\*.bak.part");
      });
      ASSERT_TRUE(reached) << "the host ended before the moment came";
      TerminateProcess(process.get(), 99);
    }
    ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 99u) << "the host was to be ended there";

    // Every archive under its name reads back whole; what is gone is in one.
    std::map<std::string, std::string> archived;
    for (const std::string& archive : Archives()) {
      zip::ZipReader reader;
      ASSERT_TRUE(reader.Open(archive)) << archive;
      for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
        EXPECT_TRUE(reader.Verify(i)) << archive << ": " << reader.Entries()[i].name;
      }
      for (const auto& [name, data] : ArchiveEntries(archive)) archived[name] = data;
    }
    for (const auto& [path, content] : files) {
      if (platform::PathExists(path)) {
        EXPECT_TRUE(ReadAll(path) == content) << path;
      } else {
        EXPECT_TRUE(archived[FlattenedName(path)] == content) << path << " is gone without a copy";
      }
    }
    if (!ValueThere()) {
      EXPECT_NE(test::RegFileText(archived["Registry.reg"]).find("\"Start\"=\"b.dll\""),
                std::string::npos)
          << "the value is gone without a copy";
    }
    if (c.moment != Moment::kRemoval) {
      EXPECT_TRUE(Archives().empty()) << "nothing was removed yet, and no archive is complete";
      EXPECT_TRUE(ValueThere());
    }
  }
}

// The files and folders under `folder`, at every depth.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : FolderEntries(folder)) {
    const std::string path = folder + "\\" + name;
    paths.push_back(path);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      for (std::string& below : TreeOf(path)) paths.push_back(std::move(below));
    }
  }
  return paths;
}

uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// A restore ended by a kill at any moment: each file is where it was (not
// there) or whole, only the restore's own temporaries lie beside them, and
// the next restore removes those and brings everything back. The moments:
// at once, at fractions of a whole run's time, and at steps of the run seen
// from outside (a file in place, the large file's temporary appearing, half
// written, complete but not yet moved, the new subfolder appearing); and what
// a kill inside a write leaves, made by hand.
TEST_F(RepairSafetyTest, ARestoreKilledAtAnyMomentLeavesEachFileAbsentOrWhole) {
  // Large enough that a kill lands inside its write, and no larger: the
  // rounds write it about fifty times, beside the other suites' work.
  const std::string big = NoiseBytes(8u << 20, 7);
  struct Target {
    std::string entry, path, content;
  };
  // In the manifest's order, which is the order they go back in.
  const std::vector<Target> targets = {
      {"first.txt", P("first.txt"), "first\r\n"},
      {"big.bin", P("big.bin"), big},
      {"inner.txt", P("sub\\inner.txt"), std::string("inner\0bytes", 11)},
  };
  const std::string subfolder = P("sub");
  constexpr std::string_view kTemp = ".vyr-restore";

  CreateDirectoryA(backup_.c_str(), nullptr);
  const std::string archive = backup_ + "\\20270103120000_Test.RestoreKill.bak";
  {
    std::string manifest = "Vyr backup manifest 2\r\n";
    for (const Target& t : targets) {
      manifest += "file\t" + t.entry + "\t00000020\t" + t.path + "\r\n";
    }
    const zip::DosTime time = zip::DosTimeFromCalendar({2027, 1, 3, 12, 0, 0});
    zip::ZipWriter writer;
    ASSERT_TRUE(writer.Create(archive).ok());
    ASSERT_TRUE(writer.AddMemory(manifest, "Manifest.txt", time).ok());
    for (const Target& t : targets) {
      // Random bytes do not shrink; stored, the archive is quick to make.
      const zip::Method method =
          t.content.size() > 4096 ? zip::Method::kStored : zip::Method::kDeflate;
      ASSERT_TRUE(writer.AddMemory(t.content, t.entry, time, method).ok()) << t.entry;
    }
    ASSERT_TRUE(writer.Finish().ok());
  }
  const std::string archived = ReadAll(archive);

  // Each file absent or exactly its bytes; besides them only the parent
  // folder the restore makes and, when allowed, each one's temporary.
  const auto expectOnlyTargets = [&](bool temporaries) {
    std::set<std::string> allowed = {subfolder};
    for (const Target& t : targets) {
      if (platform::PathExists(t.path)) {
        const DWORD attributes = GetFileAttributesA(t.path.c_str());
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << t.path;
        EXPECT_TRUE(ReadAll(t.path) == t.content)
            << t.path << " holds " << SizeOf(t.path) << " bytes, not its " << t.content.size();
      }
      allowed.insert(t.path);
      if (temporaries) allowed.insert(t.path + std::string(kTemp));
    }
    for (const std::string& path : TreeOf(root_)) {
      EXPECT_TRUE(allowed.count(path))
          << "left behind: " << path << " (" << SizeOf(path) << " bytes)";
    }
    EXPECT_TRUE(ReadAll(archive) == archived) << "the archive changed";
  };
  // Back to nothing restored, whatever a round left, so that the next
  // round shows its own moment alone.
  const auto clear = [&] {
    test::RemoveTree(root_);
    CreateDirectoryA(root_.c_str(), nullptr);
    ASSERT_TRUE(TreeOf(root_).empty()) << TreeOf(root_).front();
  };
  // Returns once the host has its engine loaded and begins the restore: the
  // kills are of a restore, not of a process Wine is still starting (killed
  // there, Wine at times held up the prefix's other programs for minutes).
  const auto start = [&](PROCESS_INFORMATION& info) {
    std::string command =
        "\"" + test::BinFolder() + "\\repair_host.exe\" restore \"" + archive + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
      return false;
    }
    const std::string name = "vyr_repair_host_restoring_" + std::to_string(info.dwProcessId);
    const UniqueHandle restoring(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    ResumeThread(info.hThread);
    HANDLE waits[] = {restoring.get(), info.hProcess};
    return restoring && WaitForMultipleObjects(2, waits, FALSE, 120000) != WAIT_TIMEOUT;
  };
  const auto exitCode = [](HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  };

  // Whole restores through the host, to time the kills by: the quicker of
  // two, as the first may still be loading what the second finds ready.
  DWORD whole = 0;
  for (int run = 0; run < 2; ++run) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(start(info));
    const DWORD began = GetTickCount();
    const UniqueHandle process(info.hProcess), thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    const DWORD took = GetTickCount() - began;
    whole = run == 0 ? took : std::min(whole, took);
    ASSERT_EQ(exitCode(process.get()), static_cast<DWORD>(VYR_OK));
    for (const Target& t : targets) ASSERT_TRUE(ReadAll(t.path) == t.content) << t.path;
    expectOnlyTargets(false);
    clear();
  }

  const std::string bigTemp = targets[1].path + std::string(kTemp);
  enum class Moment { kAfter, kPlaced, kBigTempHolds, kFolderMade };
  struct Round {
    std::string label;
    Moment moment;
    std::size_t target = 0;  // kPlaced: the file that is in place
    uint64_t bytes = 0;      // kBigTempHolds: at least this much written
    DWORD delay = 0;         // kAfter: milliseconds after the start
  };
  std::vector<Round> rounds = {
      {"at once", Moment::kAfter},
      {"the first file in place", Moment::kPlaced, 0},
      {"the large temporary begun", Moment::kBigTempHolds, 0, 1},
      {"the large temporary half written", Moment::kBigTempHolds, 0, big.size() / 2},
      {"the large temporary complete", Moment::kBigTempHolds, 0, big.size()},
      {"the large file in place", Moment::kPlaced, 1},
      {"the subfolder made", Moment::kFolderMade},
      {"the last file in place", Moment::kPlaced, 2},
  };
  constexpr int kTimed = 16;
  for (int i = 1; i <= kTimed; ++i) {
    const DWORD delay = whole * i / (kTimed + 1);
    rounds.push_back({std::to_string(delay) + " ms after the start", Moment::kAfter, 0, 0, delay});
  }

  int cutTemporaries = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.label);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(start(info));
    const UniqueHandle process(info.hProcess), thread(info.hThread);
    if (r.moment == Moment::kAfter) {
      if (r.delay) Sleep(r.delay);
    } else {
      WaitWhileRunning(process.get(), [&] {
        switch (r.moment) {
          case Moment::kPlaced:
            return platform::PathExists(targets[r.target].path);
          case Moment::kBigTempHolds:
            return platform::PathExists(bigTemp) && SizeOf(bigTemp) >= r.bytes;
          case Moment::kFolderMade:
            return platform::PathExists(subfolder);
          case Moment::kAfter:
            break;
        }
        return false;
      });
    }
    TerminateProcess(process.get(), 99);
    ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    // Ended by the kill, or through before it: never a restore that failed.
    const DWORD code = exitCode(process.get());
    EXPECT_TRUE(code == 99u || code == static_cast<DWORD>(VYR_OK)) << "exit code " << code;
    if (platform::PathExists(bigTemp) && SizeOf(bigTemp) < big.size()) ++cutTemporaries;
    expectOnlyTargets(true);

    // The next restore clears what the killed one left and ends the work.
    EXPECT_EQ(VYR_Restore(archive.c_str()), VYR_OK);
    for (const Target& t : targets) EXPECT_TRUE(ReadAll(t.path) == t.content) << t.path;
    expectOnlyTargets(false);
    clear();
    if (HasFatalFailure()) return;
  }
  // Whether a kill lands inside the large file's write is the scheduler's
  // choice: on a loaded CPU the host may write it all within one time slice.
  // What such a kill leaves is made here instead, every run: the first file
  // in place, the large one's temporary half written. The next restore removes them
  // and ends the work.
  std::printf("%d of %zu kills landed inside the large file's write\n", cutTemporaries,
              rounds.size());
  Write(targets[0].path, targets[0].content);
  Write(bigTemp, big.substr(0, big.size() / 2));
  expectOnlyTargets(true);
  EXPECT_EQ(VYR_Restore(archive.c_str()), VYR_OK);
  for (const Target& t : targets) EXPECT_TRUE(ReadAll(t.path) == t.content) << t.path;
  expectOnlyTargets(false);
}

}  // namespace
}  // namespace vyr
