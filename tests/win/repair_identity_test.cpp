// A repair removes exactly the object whose copy is in the verified archive,
// never what stands at its path: names outside the ANSI code page, names
// that collide when flattened, links on the way, a backup root inside the
// threat's folder, and objects that changed between the copy and the
// removal (now, at VYR_AllRepair, or when fixer.exe runs).
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h.
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/fix_script.h"
#include "engine/repair/backup.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/zip/zip_reader.h"
#include "repair_fixture.h"

namespace vyr {
namespace {

using test::ArchiveEntries;
using test::ReadAll;
using test::Rec;
using test::RepairTest;
using test::RunFixer;
using test::ScanRecorder;
using test::Write;
using win::UniqueFile;

std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

void WriteWide(const std::wstring& path, const std::string& content) {
  const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
}

// The content of a file named exactly so; "<absent>" when there is none.
std::string ReadWide(const std::wstring& path) {
  const UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return "<absent>";
  std::string content(4096, '\0');
  DWORD got = 0;
  ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  content.resize(got);
  return content;
}

// The exact names in a folder.
std::set<std::wstring> WideEntries(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Holds a file open so that it can be read but not deleted: the repair copies
// it and must defer its removal.
UniqueFile HoldAgainstDeletion(const std::string& path) {
  return UniqueFile(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

class RepairIdentityTest : public RepairTest {
 protected:
  void ScanFolder(const std::string& relative) {
    Scan({Rec("Test.Identity", {Sub('2', "0", relative)})});
    ASSERT_EQ(Engine().findings.size(), 1u);
    ScanRecorder::Get().Clear();
  }
  std::string OnlyArchive() {
    const std::vector<std::string> archives = Archives();
    EXPECT_EQ(archives.size(), 1u);
    return archives.empty() ? std::string() : archives.front();
  }
};

// Two files whose ANSI names are one ("čas.txt" lists as "cas.txt"): each is
// copied under its own entry, both go, and the restore brings back both,
// each under its exact name with its own content.
TEST_F(RepairIdentityTest, NamesOutsideTheCodePageAreCopiedAndRestoredExactly) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  const std::wstring folder = Wide(P("threat"));
  WriteWide(folder + L"\\cas.txt", "plain");
  WriteWide(folder + L"\\\u010Das.txt", "with caron");
  WriteWide(folder + L"\\\uFF41.txt", "fullwidth");  // lists as "a.txt"
  ScanFolder("threat");

  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_FALSE(platform::PathExists(P("threat")));
  const std::string archive = OnlyArchive();
  const auto entries = ArchiveEntries(archive);
  std::multiset<std::string> contents;
  for (const auto& [name, data] : entries) contents.insert(data);
  EXPECT_EQ(contents.count("plain"), 1u);
  EXPECT_EQ(contents.count("with caron"), 1u);
  EXPECT_EQ(contents.count("fullwidth"), 1u);
  ASSERT_TRUE(entries.contains(std::string(kManifestName)));

  ASSERT_EQ(VYR_Restore(archive.c_str()), 1);
  EXPECT_EQ(WideEntries(folder),
            (std::set<std::wstring>{L"cas.txt", L"\u010Das.txt", L"\uFF41.txt"}));
  EXPECT_EQ(ReadWide(folder + L"\\cas.txt"), "plain");
  EXPECT_EQ(ReadWide(folder + L"\\\u010Das.txt"), "with caron");
  EXPECT_EQ(ReadWide(folder + L"\\\uFF41.txt"), "fullwidth");
}

// "a%dir%b.txt" beside the folder "a" holding "b.txt": two objects, two
// entries, each restored to the path it came from; a lone "x%dir%y.txt"
// comes back as itself, not as "x\y.txt".
TEST_F(RepairIdentityTest, FlattenedNamesNeverCollide) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  CreateDirectoryA(P("threat\\a").c_str(), nullptr);
  Write(P("threat\\a%dir%b.txt"), "flat name");
  Write(P("threat\\a\\b.txt"), "nested");
  Write(P("lone x%dir%y.txt"), "lone");
  Scan({Rec("Test.Identity", {Sub('2', "0", "threat"), Sub('2', "0", "lone x%dir%y.txt")})});
  ASSERT_EQ(Engine().findings.size(), 1u);

  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_FALSE(platform::PathExists(P("threat")));
  EXPECT_FALSE(platform::PathExists(P("lone x%dir%y.txt")));
  const std::string archive = OnlyArchive();
  std::multiset<std::string> contents;
  for (const auto& [name, data] : ArchiveEntries(archive)) contents.insert(data);
  EXPECT_EQ(contents.count("flat name"), 1u);
  EXPECT_EQ(contents.count("nested"), 1u);
  EXPECT_EQ(contents.count("lone"), 1u);

  ASSERT_EQ(VYR_Restore(archive.c_str()), 1);
  EXPECT_EQ(ReadAll(P("threat\\a%dir%b.txt")), "flat name");
  EXPECT_EQ(ReadAll(P("threat\\a\\b.txt")), "nested");
  EXPECT_EQ(ReadAll(P("lone x%dir%y.txt")), "lone");
  EXPECT_FALSE(platform::PathExists(P("lone x")));
}

// One object named twice in one repair, by a file item in the database's
// letter case and by the listing of its folder in its own: one copy, and
// both items go.
TEST_F(RepairIdentityTest, OneObjectNamedTwiceHasOneCopy) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  Write(P("threat\\Agent.exe"), "agent");
  Scan({Rec("Test.Identity", {Sub('2', "0", "threat\\AGENT.EXE"), Sub('2', "0", "threat")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_FALSE(platform::PathExists(P("threat")));
  const std::string archive = OnlyArchive();
  std::multiset<std::string> contents;
  for (const auto& [name, data] : ArchiveEntries(archive)) contents.insert(data);
  EXPECT_EQ(contents.count("agent"), 1u);
  ASSERT_EQ(VYR_Restore(archive.c_str()), 1);
  EXPECT_EQ(ReadAll(P("threat\\Agent.exe")), "agent");
}

// A backup root inside the folder to be removed, however it is spelled, is
// refused before anything is copied: the archive would go with the folder.
TEST_F(RepairIdentityTest, ABackupRootInsideTheThreatIsRefused) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  Write(P("threat\\payload.dll"), "payload");
  ASSERT_TRUE(links_.Make(P("threat"), P("to threat")));
  std::string upper = P("THREAT\\Backups");
  const struct {
    const char* label;
    std::string root;
  } cases[] = {
      {"below it", P("threat\\backups")},
      {"the folder itself", P("threat")},
      {"other letter case", upper},
      {"forward slashes", root_ + "/threat/backups"},
      {"trailing separator", P("threat\\backups\\")},
      {"dot steps", P("threat\\x\\..\\backups")},
      {"through a link to it", P("to threat\\backups")},
  };
  ScanFolder("threat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(0, c.root.c_str()), VYR_BACKUP_FAILED);
    EXPECT_EQ(ReadAll(P("threat\\payload.dll")), "payload");
    EXPECT_TRUE(RepairCallbacks().empty());
    EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_NO_COPY), std::vector<std::string>{P("threat")});
    // Nothing was made inside it: no backup folder, no staging folder.
    EXPECT_EQ(test::FolderEntries(P("threat")), std::vector<std::string>{"payload.dll"});
  }
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_FALSE(platform::PathExists(script_));
}

// A link on the way below where the threat's path begins: a folder item and
// a file item reached through it are left in place, and what the link points
// to is untouched, with a backup and without.
TEST_F(RepairIdentityTest, NothingIsRemovedThroughALinkOnTheWay) {
  CreateDirectoryA(P("documents").c_str(), nullptr);
  CreateDirectoryA(P("documents\\payload").c_str(), nullptr);
  Write(P("documents\\payload\\letter.txt"), "precious");
  Write(P("documents\\report.dll"), "precious too");
  ASSERT_TRUE(links_.Make(P("documents"), P("x")));
  for (const std::string& backupRoot : {backup_, std::string()}) {
    SCOPED_TRACE(backupRoot.empty() ? "no backup" : "with a backup");
    Scan({Rec("Test.Identity", {Sub('2', "0", "x\\payload"), Sub('2', "0", "x\\report.dll")})});
    ASSERT_FALSE(Engine().findings.empty());
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(static_cast<int>(Engine().findings.size()) - 1, backupRoot.c_str()),
              VYR_PARTIAL);
    const std::vector<std::string> links = RepairCallbacks(VYR_CB_REPAIR_LINK);
    EXPECT_EQ(std::set<std::string>(links.begin(), links.end()),
              (std::set<std::string>{P("x\\payload"), P("x\\report.dll")}));
    EXPECT_TRUE(RepairCallbacks().empty());
    EXPECT_EQ(ReadAll(P("documents\\payload\\letter.txt")), "precious");
    EXPECT_EQ(ReadAll(P("documents\\report.dll")), "precious too");
    EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  }
  EXPECT_TRUE(Archives().empty());
}

// A file whose removal had to wait, replaced by the user before the retry:
// the retry leaves the new file, says so, and defers nothing for it.
TEST_F(RepairIdentityTest, AFileReplacedBeforeTheRetryStays) {
  Write(P("payload.dll"), "payload");
  Scan({Rec("Test.Identity", {Sub('2', "0", "payload.dll")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  {
    const UniqueFile held = HoldAgainstDeletion(P("payload.dll"));
    ASSERT_TRUE(held);
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
    EXPECT_EQ(ReadAll(P("payload.dll")), "payload");
  }
  ASSERT_TRUE(DeleteFileA(P("payload.dll").c_str()));
  Write(P("payload.dll"), "the user's own");
  ScanRecorder::Get().Clear();
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_EQ(ReadAll(P("payload.dll")), "the user's own");
  EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_CHANGED), std::vector<std::string>{P("payload.dll")});
  EXPECT_FALSE(platform::PathExists(script_));
}

// A folder whose removal had to wait, and a file the user saved into it
// meanwhile: the retry removes what was copied and leaves the folder with the
// user's file.
TEST_F(RepairIdentityTest, AFileSavedIntoAWaitingFolderStays) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  Write(P("threat\\held.dll"), "held");
  Write(P("threat\\free.dll"), "free");
  ScanFolder("threat");
  {
    const UniqueFile held = HoldAgainstDeletion(P("threat\\held.dll"));
    ASSERT_TRUE(held);
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
    EXPECT_FALSE(platform::PathExists(P("threat\\free.dll")));
    Write(P("threat\\mine.txt"), "mine");
  }
  ScanRecorder::Get().Clear();
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
  EXPECT_EQ(test::FolderEntries(P("threat")), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_CHANGED), std::vector<std::string>{P("threat")});
  EXPECT_FALSE(platform::PathExists(script_));
}

// Removals deferred to fixer.exe: what is still the copied object goes when
// it runs; a file the user re-installed and a file saved into a deferred
// folder stay.
TEST_F(RepairIdentityTest, FixerRemovesOnlyWhatWasCopied) {
  Write(P("same.dll"), "same");
  Write(P("reinstalled.dll"), "old");
  CreateDirectoryA(P("threat").c_str(), nullptr);
  Write(P("threat\\held.dll"), "held");
  Scan({Rec("Test.Identity", {Sub('2', "0", "same.dll"), Sub('2', "0", "reinstalled.dll"),
                              Sub('2', "0", "threat")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  {
    const UniqueFile a = HoldAgainstDeletion(P("same.dll"));
    const UniqueFile b = HoldAgainstDeletion(P("reinstalled.dll"));
    const UniqueFile c = HoldAgainstDeletion(P("threat\\held.dll"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
    EXPECT_EQ(VYR_AllRepair(), VYR_FIX_SCRIPT_WRITTEN);
  }
  // Every deferred line carries the identity of what was copied.
  int exactLines = 0;
  for (const FixScriptLine& line : SplitFixScriptText(ReadAll(script_))) {
    const ParsedFixLine parsed = ParseFixScriptLine(line.text);
    ASSERT_TRUE(parsed.ok()) << line.text;
    EXPECT_TRUE(parsed.op.kind == FixOpKind::kDeleteExactFile ||
                parsed.op.kind == FixOpKind::kRemoveExactFolder);
    ++exactLines;
  }
  EXPECT_EQ(exactLines, 4);  // three files and the folder
  ASSERT_TRUE(DeleteFileA(P("reinstalled.dll").c_str()));
  Write(P("reinstalled.dll"), "new version");
  Write(P("threat\\saved.txt"), "saved");

  EXPECT_EQ(RunFixer(host_), 0);
  EXPECT_FALSE(platform::PathExists(P("same.dll")));
  EXPECT_EQ(ReadAll(P("reinstalled.dll")), "new version");
  EXPECT_FALSE(platform::PathExists(P("threat\\held.dll")));
  EXPECT_EQ(test::FolderEntries(P("threat")), std::vector<std::string>{"saved.txt"});
  EXPECT_FALSE(platform::PathExists(script_));
}

// A mask lists "čas.txt" as "cas.txt" through the ANSI calls: the evidence
// shows a name that reaches nothing (or another file). The item is left, the
// host hears why, and no file of either name is touched.
TEST_F(RepairIdentityTest, ANameShownOnlyAsItsAnsiStandInIsLeft) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  const std::wstring folder = Wide(P("threat"));
  WriteWide(folder + L"\\\u010Das.txt", "with caron");
  Scan({Rec("Test.Identity", {Sub('9', "00", "threat\\*.txt")})});
  ASSERT_EQ(Engine().findings.size(), 1u);
  ASSERT_EQ(Engine().findings[0]->fileItems.size(), 1u);
  ASSERT_EQ(Engine().findings[0]->fileItems.front()->path, P("threat\\cas.txt"));
  for (const std::string& backupRoot : {backup_, std::string()}) {
    SCOPED_TRACE(backupRoot.empty() ? "no backup" : "with a backup");
    ScanRecorder::Get().Clear();
    EXPECT_EQ(VYR_Repair(0, backupRoot.c_str()), VYR_PARTIAL);
    EXPECT_EQ(RepairCallbacks(VYR_CB_REPAIR_NOT_EXACT),
              std::vector<std::string>{P("threat\\cas.txt")});
    EXPECT_TRUE(RepairCallbacks().empty());
    EXPECT_EQ(ReadWide(folder + L"\\\u010Das.txt"), "with caron");
  }
  EXPECT_EQ(VYR_AllRepair(), VYR_OK);
}

// The registry's names too: a key or value whose evidence shows only the
// ANSI stand-in of its name is told apart from one that is simply gone.
TEST_F(RepairIdentityTest, RegistryNamesShownOnlyAsTheirAnsiStandInAreKnown) {
  const std::wstring key = Wide(key_);
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\\u010Das").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &made, nullptr),
            ERROR_SUCCESS);
  const win::UniqueKey parent(made);
  const wchar_t data[] = L"x";
  ASSERT_EQ(RegSetValueExW(parent.get(), L"\u010Dvalue", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(data), sizeof data),
            ERROR_SUCCESS);
  const uint32_t hkcu = 0x80000001u;
  const struct {
    const char* what;
    std::string keyPath;
    std::string valueName;
    RegistryTarget target;
    bool standIn;
  } cases[] = {
      {"a key", key_ + "\\cas", "", RegistryTarget::kKey, true},
      {"a key below it", key_ + "\\cas\\below", "", RegistryTarget::kKey, true},
      {"a value", key_, "cvalue", RegistryTarget::kNamedValue, true},
      {"a key simply gone", key_ + "\\gone", "", RegistryTarget::kKey, false},
      {"a value simply gone", key_, "gone", RegistryTarget::kNamedValue, false},
      {"a key that is there", key_, "", RegistryTarget::kKey, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegistryNamedOnlyByBestFit(hkcu, c.keyPath, c.valueName, c.target, Wow64View::kNone),
              c.standIn)
        << c.what;
  }
  // Once the plain name is there too, it is what the evidence names.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\cas").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  EXPECT_FALSE(
      RegistryNamedOnlyByBestFit(hkcu, key_ + "\\cas", "", RegistryTarget::kKey, Wow64View::kNone));
  SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// Without a backup the same holds: the removal takes what was examined.
TEST_F(RepairIdentityTest, WithoutABackupTheExaminedObjectsGo) {
  CreateDirectoryA(P("threat").c_str(), nullptr);
  const std::wstring folder = Wide(P("threat"));
  WriteWide(folder + L"\\cas.txt", "plain");
  WriteWide(folder + L"\\\u010Das.txt", "with caron");
  ScanFolder("threat");
  EXPECT_EQ(VYR_Repair(0, ""), VYR_OK);
  EXPECT_FALSE(platform::PathExists(P("threat")));
  EXPECT_TRUE(Archives().empty());
}

// A path longer than the ANSI calls reach is copied, removed and restored
// like any other.
TEST_F(RepairIdentityTest, PathsPastTheAnsiLimitAreBackedUp) {
  std::string relative = "deep";
  CreateDirectoryA(P(relative).c_str(), nullptr);
  std::wstring folder = Wide(P(relative));
  for (int i = 0; i < 6; ++i) {
    folder += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
  }
  WriteWide(L"\\\\?\\" + folder + L"\\far.dll", "far");
  ASSERT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
  ScanFolder("deep");
  EXPECT_EQ(VYR_Repair(0, backup_.c_str()), VYR_OK);
  EXPECT_FALSE(platform::PathExists(P("deep")));
  ASSERT_EQ(VYR_Restore(OnlyArchive().c_str()), 1);
  EXPECT_EQ(ReadWide(L"\\\\?\\" + folder + L"\\far.dll"), "far");
}

}  // namespace
}  // namespace vyr
