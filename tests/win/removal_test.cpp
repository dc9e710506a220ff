// The removal primitives of the repair against real files, folders and
// processes in the Wine prefix: protected files, folder trees, processes that
// hold a file, explorer's restart and the hosts-file rewrite.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/delete_file.h"
#include "common/win/delete_folder.h"
#include "common/win/link_check.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/platform/process_identity.h"
#include "engine/repair/hosts_rewrite.h"
#include "engine/repair/restart_explorer.h"
#include "engine/repair/stop_file_holders.h"
#include "sleeper_process.h"
#include "test_files.h"

namespace vyr {
namespace {

using win::UniqueFile;
using win::UniqueHandle;

// Copies each char to one wchar_t with no code page involved, which holds for the plain ASCII
// paths used here. FolderOfLength narrows its result back in the same way.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// True for folders as well as files. Any failure to read the attributes counts as absent.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ExistsLong(const std::wstring& path) {
  return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The attribute bits Wine keeps for a file: it reports ARCHIVE on every file,
// whatever was set.
DWORD Protection(const std::string& path) {
  // Means something only for a path that exists: INVALID_FILE_ATTRIBUTES has all bits set, so a
  // missing file would seem to carry all three.
  return GetFileAttributesA(path.c_str()) &
         (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void WriteFileText(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" as written. The stream is a temporary, closed at the end of the
  // statement, so no handle is left to get in the way of the next step. A failed open goes
  // unreported here.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFileText(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a test that expects "" must also
  // check that the file exists.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of this test's own under the temporary folder, removed afterwards.
class RemovalTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs that go on at the same time out of each other's folder.
    root_ = platform::TempDirectory() + "vyr_removal_" + std::to_string(GetCurrentProcessId());
    // An earlier run with the same process id may have left its folder, and CreateDirectoryA fails
    // on one that exists.
    test::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  }
  void TearDown() override { test::RemoveTree(root_); }

  // Writes the content first and sets the attributes last: a read-only file could not be written.
  // The name may lead through subfolders, which must have been made with Folder before.
  std::string Plant(const std::string& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                    const std::string& content = "content") {
    const std::string path = root_ + "\\" + name;
    WriteFileText(path, content);
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
    return path;
  }
  // CreateDirectoryA makes one level only, so nested folders have to be planted from the top down.
  std::string Folder(const std::string& name) {
    const std::string path = root_ + "\\" + name;
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    return path;
  }

  std::string root_;
};

// These two add nothing to the fixture. They give the file tests and the folder tests suite names
// of their own, to filter and report by.
class RemovalFileTest : public RemovalTempFolder {};
class RemovalFolderTest : public RemovalTempFolder {};

// ---- ClearFileAttributes and ForceDeleteFile ---------------------------------

struct AttributeCase {
  const char* name;
  // The archive bit may be planted too, but the checks leave it out because Protection does not
  // report it.
  DWORD planted;
  DWORD cleared;  // read-only, hidden and system bits that ClearFileAttributes leaves
};

constexpr DWORD kRo = FILE_ATTRIBUTE_READONLY;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kNormal = FILE_ATTRIBUTE_NORMAL;

// The last row plants 0x1 | 0x2 | 0x4 | 0x20 = 0x27. Protection reads that as 0x7, and after the
// clearing only the system bit, 0x4, may be left.
const AttributeCase kAttributeCases[] = {
    {"read-only hidden", kRo | kHidden, 0},
    {"read-only", kRo, 0},
    {"hidden archive", kHidden | kArchive, 0},
    {"system keeps system", kSystem, kSystem},
    {"all four keep system", kRo | kHidden | kSystem | kArchive, kSystem},
};

TEST_F(RemovalFileTest, ClearFileAttributesClearsReadOnlyHiddenArchiveOnly) {
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Plant("attr.txt", c.planted);
    // Makes sure that the planted bits took hold; without it a row that expects 0 would pass even
    // if nothing had ever been set.
    ASSERT_EQ(Protection(path), c.planted & ~kArchive);
    ClearFileAttributes(path);
    EXPECT_EQ(Protection(path), c.cleared);
    // Every round reuses the same name. The system bit that is left would make the next Plant fail
    // to overwrite the file, and a read-only bit left by a failed round would stop the deletion.
    SetFileAttributesA(path.c_str(), kNormal);
    DeleteFileA(path.c_str());
  }
}

TEST_F(RemovalFileTest, ClearFileAttributesLeavesAMissingPathAlone) {
  const std::string path = root_ + "\\missing.txt";
  ClearFileAttributes(path);
  // An empty path has no result to check; the call only has to come back.
  ClearFileAttributes("");
  EXPECT_FALSE(Exists(path));
}

TEST_F(RemovalFileTest, ForceDeleteFileDeletesProtectedFiles) {
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Plant("protected.dll", c.planted);
    // ForceDeleteFile is called straight on the protected file, with no ClearFileAttributes before
    // it: getting past the attributes is its own job.
    EXPECT_NE(ForceDeleteFile(path), 0);
    EXPECT_FALSE(Exists(path));
  }
}

TEST_F(RemovalFileTest, ForceDeleteFileFailsOnWhatItCannotDelete) {
  const std::string folder = Folder("a folder");
  EXPECT_EQ(ForceDeleteFile(root_ + "\\missing.txt"), 0);
  EXPECT_EQ(ForceDeleteFile(""), 0);
  // A folder is not a file to it: the call has to fail and leave the folder standing.
  EXPECT_EQ(ForceDeleteFile(folder), 0);
  EXPECT_TRUE(Exists(folder));
  // A NUL inside must not shorten the path to the planted file's name.
  const std::string planted = Plant("short");
  // Passed on through c_str(), this path would end at the NUL and name the planted file. The
  // one-character string is built by count because a literal would stop at the NUL.
  EXPECT_EQ(ForceDeleteFile(planted + std::string(1, '\0') + "tail"), 0);
  EXPECT_TRUE(Exists(planted));
}

TEST_F(RemovalFileTest, ForceDeleteFileOfAFileHeldWithoutSharingFailsAndKeepsIt) {
  const std::string path = Plant("locked.exe", kRo | kHidden, "held");
  // Share mode 0 lets nobody else open the file, not even for deletion, until the handle is
  // closed.
  UniqueFile holder(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);

  // Cleared first so that the code read below must come from this call. It also has to outlast
  // whatever the function does to the file's attributes after the failed deletion.
  SetLastError(0);
  EXPECT_EQ(ForceDeleteFile(path), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Protection(path), kRo | kHidden) << "a failed attempt leaves the file as it was";

  // Closes the handle. The same call on the same file now succeeds, so the hold was the only thing
  // in its way.
  holder.reset();
  EXPECT_EQ(ReadFileText(path), "held");
  EXPECT_NE(ForceDeleteFile(path), 0) << "once let go of, the retry deletes it";
  EXPECT_FALSE(Exists(path));
}

// ---- DeleteFolderTree ----------------------------------------------------------

TEST_F(RemovalFolderTest, DeleteFolderTreeRemovesATreeOfProtectedFiles) {
  const std::string top = Folder("tree");
  Folder("tree\\sub");
  Folder("tree\\sub\\deeper");
  Plant("tree\\top.txt", kRo | kHidden);
  Plant("tree\\sub\\mid.exe", kRo);
  Plant("tree\\sub\\deeper\\low.dll", kRo | kHidden | kSystem);
  // A folder inside the tree is protected as well, not just the files. This comes last, when
  // everything below it has been planted.
  ASSERT_TRUE(SetFileAttributesA((top + "\\sub").c_str(), kHidden));

  EXPECT_EQ(DeleteFolderTree(top), 1);
  EXPECT_FALSE(Exists(top));
  EXPECT_TRUE(Exists(root_)) << "only the named folder goes";
}

TEST_F(RemovalFolderTest, DeleteFolderTreeOfAMissingFolderFails) {
  EXPECT_EQ(DeleteFolderTree(root_ + "\\missing"), 0);
}

TEST_F(RemovalFolderTest, DeleteFolderTreeWithAFileHeldOpenFails) {
  const std::string top = Folder("held tree");
  const std::string held = Plant("held tree\\held.dll");
  UniqueFile holder(CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_EQ(DeleteFolderTree(top), 0);
  // Only the held file is sure to be there after a failure; what becomes of the rest of the tree
  // is left open.
  EXPECT_TRUE(Exists(held));
  holder.reset();
  EXPECT_EQ(DeleteFolderTree(top), 1);
  EXPECT_FALSE(Exists(top));
}

TEST_F(RemovalFolderTest, DeleteFolderTreeRefusesPathsItMustNotHandToTheShell) {
  // Both folders match the patterns w* and w? below, and w1 is also what the path with the NUL
  // would shorten to. If one of these were let through, a folder would be missing at the end.
  Folder("w1");
  Folder("w2");
  const std::string cases[] = {
      "",   root_ + "\\w*", root_ + "\\w?", root_ + "\\w1" + std::string(1, '\0') + "x",
      "\\", "C:",           "C:\\",         "c:\\\\",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DeleteFolderTree(path), 0);
  }
  EXPECT_TRUE(Exists(root_ + "\\w1"));
  EXPECT_TRUE(Exists(root_ + "\\w2"));
}

// A real folder whose path has `length` characters, under `base`, made through
// the wide calls; its path as ANSI text.
std::string FolderOfLength(const std::string& base, std::size_t length, const wchar_t fill) {
  std::wstring path = Widen(base);
  while (path.size() < length) {
    // Components of 100 characters, the last one at least 1 long.
    const std::size_t left = length - path.size();
    // The count left includes the separator. With 205 left, two rounds add 101 characters each (a
    // backslash and 100 letters) and leave 3, which become a backslash and two letters. The bound
    // of 103 keeps the remainder from shrinking to a lone backslash: 104 left still leaves 3. The
    // base must be at least two characters shorter than the length asked for.
    path += L"\\" + std::wstring(left > 103 ? 100 : left - 1, fill);
    // Each level is made as soon as it is added, since its parent has to exist. On failure the
    // empty result trips the callers' check of the size.
    if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) return {};
  }
  return std::string(path.begin(), path.end());
}

TEST_F(RemovalFolderTest, DeleteFolderTreeTakesPathsOfUpTo258Characters) {
  const std::string longest = FolderOfLength(root_, kMaxFolderTreePath, L'a');
  ASSERT_EQ(longest.size(), kMaxFolderTreePath);
  // The other fill letter matters: with the same one the first component would already exist,
  // CreateDirectoryW would fail on it and the helper would return an empty path.
  const std::string tooLong = FolderOfLength(root_, kMaxFolderTreePath + 1, L'b');
  ASSERT_EQ(tooLong.size(), kMaxFolderTreePath + 1);

  EXPECT_EQ(DeleteFolderTree(tooLong), 0);
  EXPECT_TRUE(ExistsLong(Widen(tooLong)));
  // Far beyond the limit: the path must be refused whole, not cut down to the folder that exists
  // above it.
  EXPECT_EQ(DeleteFolderTree(tooLong + "\\" + std::string(300, 'x')), 0);
  EXPECT_TRUE(ExistsLong(Widen(tooLong)));

  EXPECT_EQ(DeleteFolderTree(longest), 1);
  EXPECT_FALSE(ExistsLong(Widen(longest)));
}

// ---- StopFileHolders -------------------------------------------------------------

using test::SleeperPath;
using test::TestModulePath;

// A sleeper.exe of ours with test_module.dll loaded.
class Sleeper : public test::Sleeper {
 public:
  // Hides the base's Start, so that every sleeper in these tests has the module loaded and can be
  // a holder of it.
  bool Start() { return test::Sleeper::Start({"120", TestModulePath()}); }

  // The record the running-process sweep would make of it.
  ProcessRecord Record() const {
    ProcessRecord record;
    record.processId = id();
    // The id and the start time together name one process; the id alone may be given out again
    // once the process has ended.
    record.startTime = platform::ProcessStartTime(id());
    record.imagePath = SleeperPath();
    // Module paths are kept in lower case, while imagePath above keeps the case it has.
    record.modules = {ToLower(SleeperPath()), ToLower(TestModulePath())};
    return record;
  }
};

class RemovalStopFileHoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().hostName = "vyrtest";
    ASSERT_TRUE(first_.Start()) << first_.Failure();
  }
  void TearDown() override {
    // Engine() is state shared by all the tests of the run; records left here would point the next
    // test at processes that have gone.
    Engine().processRecords.clear();
    Engine().explorerRecord.reset();
    Engine().hostName.clear();
  }

  Sleeper first_;
};

TEST_F(RemovalStopFileHoldersTest, StopsTheProcessThatHasTheFileAsModule) {
  Engine().processRecords = {first_.Record()};
  // The path arrives in any case; the records hold it in lower case.
  EXPECT_EQ(StopFileHolders(ToUpper(TestModulePath())), 1);
  EXPECT_TRUE(first_.Ended());
  EXPECT_EQ(Engine().processRecords[0].terminated, 1);
}

TEST_F(RemovalStopFileHoldersTest, StopsTheProcessWhoseImageIsTheFile) {
  ProcessRecord record = first_.Record();
  // Without modules only the image path can match.
  record.modules.clear();
  Engine().processRecords = {record};
  EXPECT_EQ(StopFileHolders(SleeperPath()), 1);
  EXPECT_TRUE(first_.Ended());
  EXPECT_EQ(Engine().processRecords[0].terminated, 1);
}

TEST_F(RemovalStopFileHoldersTest, StopsEveryProcessThatHoldsTheFileAndOnlyThose) {
  Sleeper second;
  Sleeper bystander;
  ASSERT_TRUE(second.Start()) << second.Failure();
  ASSERT_TRUE(bystander.Start()) << bystander.Failure();
  ProcessRecord other = bystander.Record();
  // The bystander does have the module loaded, but its record does not say so. That it survives
  // shows that the record decides, not the live process.
  other.modules = {"c:\\windows\\system32\\kernel32.dll"};
  ProcessRecord twice = second.Record();
  twice.modules.push_back(ToLower(TestModulePath()));  // loaded twice: stopped once
  Engine().processRecords = {first_.Record(), other, twice};

  StopFileHolders(TestModulePath());
  EXPECT_TRUE(first_.Ended());
  EXPECT_TRUE(second.Ended());
  EXPECT_TRUE(bystander.Running());
  EXPECT_EQ(Engine().processRecords[0].terminated, 1);
  EXPECT_EQ(Engine().processRecords[1].terminated, 0);
  EXPECT_EQ(Engine().processRecords[2].terminated, 1);
}

TEST_F(RemovalStopFileHoldersTest, LeavesProcessesAloneWhenNothingHoldsTheFile) {
  // It carries the id of the running sleeper, so taking this record for a holder would point at a
  // live process.
  ProcessRecord unreadable;  // a process the sweep could not read: empty image path
  unreadable.processId = first_.Record().processId;
  Engine().processRecords = {first_.Record(), unreadable};
  StopFileHolders("c:\\nowhere\\nothing.dll");
  // An empty file name equals the empty image path of the unreadable record, and still must not
  // count as a match.
  StopFileHolders("");
  EXPECT_TRUE(first_.Running());
  EXPECT_EQ(Engine().processRecords[0].terminated, 0);
  EXPECT_EQ(Engine().processRecords[1].terminated, 0);
}

TEST_F(RemovalStopFileHoldersTest, SkipsARecordAlreadyMarkedTerminated) {
  ProcessRecord marked = first_.Record();
  // The process is still running, so only the mark can be what keeps it from being stopped.
  marked.terminated = 1;
  Engine().processRecords = {marked};
  StopFileHolders(TestModulePath());
  EXPECT_TRUE(first_.Running());
}

// A record outlives its process: once that process ends, its id may name a
// process started later, here the sleeper of another start time.
TEST_F(RemovalStopFileHoldersTest, LeavesTheProcessThatNowHasTheIdOfAnEndedOneAlone) {
  ProcessRecord ended = first_.Record();
  ASSERT_NE(ended.startTime, 0u);
  // The id still names the running sleeper and just the start time is off by one, so a comparison
  // of ids alone would stop the wrong process.
  ended.startTime -= 1;
  for (const bool asExplorer : {false, true}) {
    SCOPED_TRACE(asExplorer ? "explorer" : "another process");
    // A new one in each round, because the call ends it. first_ must survive both rounds and
    // serves again.
    Sleeper other;
    ASSERT_TRUE(other.Start()) << other.Failure();
    if (asExplorer) {
      // No message either: the explorer that held the file has gone.
      Engine().explorerRecord = ended;
      Engine().processRecords = {other.Record()};
    } else {
      Engine().processRecords = {ended, other.Record()};
    }

    // In the explorer round this differs from a live explorer holding the file, which is stopped
    // alone: a stale record must not use up the call.
    StopFileHolders(TestModulePath());
    EXPECT_TRUE(first_.Running());
    EXPECT_TRUE(other.Ended()) << "the live holders are stopped in the same call";
    if (asExplorer) {
      EXPECT_EQ(Engine().explorerRecord->terminated, 0);
    } else {
      EXPECT_EQ(Engine().processRecords[0].terminated, 0);
    }
  }
}

TEST_F(RemovalStopFileHoldersTest, NeverStopsThisProcess) {
  ProcessRecord self;
  // The record claims the module, so it matches like any other holder. If the process were
  // stopped, the test run would end here and never reach the check.
  self.processId = GetCurrentProcessId();
  self.imagePath = platform::ModuleFileName(nullptr);
  self.modules = {ToLower(TestModulePath())};
  Engine().processRecords = {self};
  StopFileHolders(TestModulePath());
  EXPECT_EQ(Engine().processRecords[0].terminated, 0);
}

// The explorer record stands for one of our sleepers: Wine's own explorer is
// left alone. The message box returns at once without a display; with one it
// would wait for a click.
TEST_F(RemovalStopFileHoldersTest, ExplorerHoldingTheFileIsStoppedAloneAfterTheMessage) {
  char display[8];
  // The small buffer is enough: for a longer value the call returns the size needed, which is not
  // 0 either. A variable that is unset or empty gives 0.
  if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) != 0) {
    GTEST_SKIP() << "a display would show the message box and wait";
  }
  Sleeper other;
  ASSERT_TRUE(other.Start()) << other.Failure();
  // Explorer has a record of its own, outside processRecords, and both records name the module.
  Engine().explorerRecord = first_.Record();
  Engine().processRecords = {other.Record()};

  StopFileHolders(TestModulePath());
  EXPECT_TRUE(first_.Ended());
  EXPECT_EQ(Engine().explorerRecord->terminated, 1);
  EXPECT_TRUE(other.Running()) << "the other holders wait for another call";
  EXPECT_EQ(Engine().processRecords[0].terminated, 0);

  // Explorer is marked now: the next call reaches the others.
  StopFileHolders(TestModulePath());
  EXPECT_TRUE(other.Ended());
}

TEST(RemovalExplorerMessage, IsTheKoreanTextWhateverTheSourceCharset) {
  EXPECT_EQ(std::wstring(kExplorerStopMessage),
            L"\uC545\uC131\uCF54\uB4DC \uCE58\uB8CC\uB97C \uC704\uD574\uC11C "
            L"explorer.exe\uB97C \uC885\uB8CC \uD569\uB2C8\uB2E4.");
}

// ---- RestartExplorer ---------------------------------------------------------------

std::set<DWORD> ExplorerProcesses() {
  std::set<DWORD> ids;
  // UniqueFile rather than UniqueHandle: like CreateFileA, this call reports failure as
  // INVALID_HANDLE_VALUE, while OpenProcess below returns null.
  win::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (EqualsNoCase(entry.szExeFile, "explorer.exe")) ids.insert(entry.th32ProcessID);
  }
  return ids;
}

TEST(RemovalRestartExplorer, StartsExplorerAndReturnsAtOnce) {
  // Taken before the start, so that the clean-up can tell new explorers from those that were
  // already running, which it leaves alone.
  const std::set<DWORD> before = ExplorerProcesses();
  ASSERT_TRUE(RestartExplorer());
  // Wine's explorer without a display may end by itself; whatever of it
  // still runs is ours to stop.
  for (const DWORD id : ExplorerProcesses()) {
    if (before.count(id)) continue;
    // SYNCHRONIZE is needed for the wait below. An explorer that has ended since the snapshot may
    // no longer open and is skipped.
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 30000);
  }
}

// What RewriteHostsFile leaves of the text (hosts::RemoveEntries) is tested
// in the native tree: tests/format/hosts_text_test.cpp.

// ---- RewriteHostsFile: the file --------------------------------------------------------

// A hosts file of the test's own (the function takes the path), and the table
// entries the scan would have loaded from it.
class RemovalHostsFileTest : public RemovalTempFolder {
 protected:
  // Mixes tab and space separators, a line with two names, a blank line and an indented comment.
  // Only the four address lines get table entries, in this order: index 1 is the line with two
  // names, 2 is popup and 3 is stats.
  static constexpr const char* kHosts =
      "# Copyright line\r\n"
      "\r\n"
      "127.0.0.1\tlocalhost\r\n"
      "10.0.0.1 ads.example tracker.example\r\n"
      "10.0.0.2 popup.example\r\n"
      "   # indented comment\r\n"
      "10.0.0.3 stats.example\r\n";

  void SetUp() override {
    RemovalTempFolder::SetUp();
    path_ = root_ + "\\hosts";
    WriteFileText(path_, kHosts);
    for (const auto& [address, names] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"127.0.0.1", {"localhost"}},
             {"10.0.0.1", {"ads.example", "tracker.example"}},
             {"10.0.0.2", {"popup.example"}},
             {"10.0.0.3", {"stats.example"}}}) {
      HostsEntry entry;
      entry.address = address;
      for (const std::string& name : names) entry.hostText += name;
      entry.key = address + entry.hostText;
      entry.names = names;
      Engine().hostsTable.push_back(entry);
    }
  }
  void TearDown() override {
    // The table is shared engine state: entries left in it would shift the indexes that the next
    // test checks.
    Engine().hostsTable.clear();
    RemovalTempFolder::TearDown();
  }

  // Also true for an entry that has lost only some of its names; removedNames tells which.
  bool Removed(std::size_t index) const { return Engine().hostsTable[index].removed != 0; }

  std::string path_;
};

TEST_F(RemovalHostsFileTest, ReadOnlyHostsFileLosesTheEntryAndKeepsItsAttributes) {
  ASSERT_TRUE(SetFileAttributesA(path_.c_str(), kRo | kHidden | kArchive));
  EXPECT_EQ(RewriteHostsFile(path_, "10.0.0.2\tpopup.example"), 1);
  EXPECT_EQ(ReadFileText(path_),
            "# Copyright line\r\n"
            "\r\n"
            "127.0.0.1\tlocalhost\r\n"
            "10.0.0.1 ads.example tracker.example\r\n"
            "   # indented comment\r\n"
            "10.0.0.3 stats.example\r\n");
  EXPECT_EQ(Protection(path_), kRo | kHidden);
  // The new text goes through a staging file beside the hosts file, which must not be left behind.
  EXPECT_FALSE(Exists(hosts::StagingPath(path_)));
  EXPECT_TRUE(Removed(2));
  EXPECT_FALSE(Removed(0) || Removed(1) || Removed(3));
}

TEST_F(RemovalHostsFileTest, EntriesRemovedEarlierStayOut) {
  RewriteHostsFile(path_, "10.0.0.2\tpopup.example");
  // Something puts the old content back between the two repairs.
  WriteFileText(path_, kHosts);
  // One key may name several entries, each an address, a tab and a name, with a space between
  // them. Both names of the line go, so the whole line goes. The popup line is back in the file
  // but stays out because the table has it marked.
  RewriteHostsFile(path_, "10.0.0.1\tads.example 10.0.0.1\ttracker.example");
  EXPECT_EQ(ReadFileText(path_),
            "# Copyright line\r\n"
            "\r\n"
            "127.0.0.1\tlocalhost\r\n"
            "   # indented comment\r\n"
            "10.0.0.3 stats.example\r\n");
  EXPECT_TRUE(Removed(1) && Removed(2));
}

TEST_F(RemovalHostsFileTest, ANameTakenOutOfALineStaysOutAndTheOtherStays) {
  RewriteHostsFile(path_, "10.0.0.1\ttracker.example");
  WriteFileText(path_, kHosts);
  // This key does not mention tracker.example. It is taken out of the restored text again because
  // the first call recorded it in the table.
  RewriteHostsFile(path_, "10.0.0.3\tstats.example");
  EXPECT_EQ(ReadFileText(path_),
            "# Copyright line\r\n"
            "\r\n"
            "127.0.0.1\tlocalhost\r\n"
            "10.0.0.1 ads.example\r\n"
            "10.0.0.2 popup.example\r\n"
            "   # indented comment\r\n");
  EXPECT_TRUE(Removed(1) && Removed(3));
  EXPECT_EQ(Engine().hostsTable[1].removedNames, std::vector<std::string>{"tracker.example"});
}

TEST_F(RemovalHostsFileTest, AHostsFileThatIsALinkStaysALinkAndItsTargetStays) {
  const std::string target = root_ + "\\hosts.target";
  WriteFileText(target, kHosts);
  // The plain file has to go first, as the link takes its name.
  ASSERT_TRUE(DeleteFileA(path_.c_str()));
  test::UnixLinks links;
  ASSERT_TRUE(links.Make(target, path_));
  ASSERT_TRUE(IsLink(path_));
  RewriteHostsFile(path_, "10.0.0.2\tpopup.example");
  EXPECT_TRUE(IsLink(path_)) << "replaced by a plain file";
  // Nothing may be written through the link either, so the entry stays in the target.
  EXPECT_EQ(ReadFileText(target), kHosts);
  EXPECT_FALSE(Exists(hosts::StagingPath(path_)));
}

TEST_F(RemovalHostsFileTest, OneNameOfSeveralGoesAndTheLineKeepsTheOther) {
  RewriteHostsFile(path_, "10.0.0.1\ttracker.example");
  EXPECT_EQ(ReadFileText(path_),
            "# Copyright line\r\n"
            "\r\n"
            "127.0.0.1\tlocalhost\r\n"
            "10.0.0.1 ads.example\r\n"
            "10.0.0.2 popup.example\r\n"
            "   # indented comment\r\n"
            "10.0.0.3 stats.example\r\n");
}

TEST_F(RemovalHostsFileTest, RemovingEveryEntryLeavesTheCommentsOrAnEmptyFile) {
  WriteFileText(path_, "10.0.0.2 popup.example\r\n");
  RewriteHostsFile(path_, "10.0.0.2\tpopup.example");
  // Needed besides the comparison below, since ReadFileText returns "" for a missing file too.
  EXPECT_TRUE(Exists(path_));
  EXPECT_EQ(ReadFileText(path_), "");
}

TEST_F(RemovalHostsFileTest, AKeyThatNamesNothingLeavesTheFileUntouched) {
  FILETIME before{};
  FILETIME after{};
  {
    // The block closes the handle before the rewrite, so that the test's own hold cannot be what
    // keeps the file unchanged.
    UniqueFile file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    GetFileTime(file.get(), nullptr, nullptr, &before);
  }
  // Near misses: a known name under another address, an empty key, and a longer name that merely
  // begins with a known one. Having nothing to remove still counts as success, so each returns 1.
  for (const char* key : {"10.0.0.9\tpopup.example", "", "10.0.0.1\tads.example.net"}) {
    EXPECT_EQ(RewriteHostsFile(path_, key), 1) << key;
  }
  EXPECT_EQ(ReadFileText(path_), kHosts);
  {
    UniqueFile file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    GetFileTime(file.get(), nullptr, nullptr, &after);
  }
  EXPECT_EQ(CompareFileTime(&before, &after), 0) << "not even rewritten with the same bytes";
}

TEST_F(RemovalHostsFileTest, AFileThatCannotBeReplacedStaysWholeAndReadOnly) {
  ASSERT_TRUE(SetFileAttributesA(path_.c_str(), kRo));
  {
    // Readers are let in, a replacement is not.
    UniqueFile holder(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    // The holder does not share deletion, so the file cannot be swapped for a new one, though it
    // can still be read. The old text, the read-only bit and the absence of a staging file are
    // checked while the hold lasts.
    RewriteHostsFile(path_, "10.0.0.2\tpopup.example");
    EXPECT_EQ(ReadFileText(path_), kHosts);
    EXPECT_EQ(Protection(path_), kRo);
    EXPECT_FALSE(Exists(hosts::StagingPath(path_)));
  }
  // The table remembers the entry: the next rewrite takes it out.
  RewriteHostsFile(path_, "10.0.0.3\tstats.example");
  const std::string text = ReadFileText(path_);
  // popup was named only in the failed call, stats only in this one; both have to be gone after a
  // single successful rewrite.
  EXPECT_EQ(text.find("popup"), std::string::npos) << text;
  EXPECT_EQ(text.find("stats"), std::string::npos) << text;
}

TEST_F(RemovalHostsFileTest, AMissingHostsFileIsNotCreated) {
  ASSERT_TRUE(DeleteFileA(path_.c_str()));
  RewriteHostsFile(path_, "10.0.0.2\tpopup.example");
  // The table still lists the entries, but a rewrite must not make a hosts file out of them.
  EXPECT_FALSE(Exists(path_));
  EXPECT_FALSE(Exists(hosts::StagingPath(path_)));
}

}  // namespace
}  // namespace vyr
