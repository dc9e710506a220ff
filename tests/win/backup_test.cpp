// The backup formats against real files and keys in the Wine prefix: the
// flattened copies, Folder.dat (folder trees included), Registry.reg line by
// line and imported back with Wine's regedit, the archive read back with our
// ZipReader, and the names of the staging folder and the archive for threat
// names that try to leave the backup root.
//
// Every test works in a folder of its own under the temporary folder and
// under HKCU\Software\VyrTest\Backup<test>, and removes both in TearDown.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/delete_file.h"
#include "common/win/delete_folder.h"
#include "common/win/handles.h"
#include "common/win/link_check.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/zip/zip_reader.h"
#include "registry_planting.h"
#include "test_files.h"

namespace vyr {
namespace {

using win::UniqueFile;
using win::UniqueHandle;
using win::UniqueKey;

// Checks the backup functions by planting known files and registry values, running one backup
// step, and comparing the result byte for byte with text written out in the test. BackupTest gives
// a test its own folder, staging folder, .reg path and registry key, and RegistryExportTest adds
// planting of exact bytes and a table runner. The exported text form depends on Engine().ntFamily,
// state shared by the whole process, which the fixture saves and restores. A .reg file meant for
// an import needs WriteRegistryHeader first, since the exports only append to it.
constexpr uint32_t kHkcu = 0x80000001u;

// ---- files -----------------------------------------------------------------

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // code under test can open the file at once. Binary mode keeps the CR LF pairs as given.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A missing file reads as an empty string, the same as an empty one. RunCases relies on this for
// items that must write nothing; a test that has to tell the two apart also needs Exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True for a folder as well as for a file, so it also serves to check that a folder was not
// created or is gone.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it has to be ruled out
// before that bit is tested. Otherwise a missing path would pass for a folder.
bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A text file's content; a UTF-16 file (byte-order mark first) turned into
// the ANSI code page.
std::string ReadText(const std::string& path) {
  return test::RegFileText(ReadBytes(path));
}

// The lines of a file written with AppendTextLine: every line ends in CR LF.
std::vector<std::string> Lines(const std::string& path) {
  // Splits at CR LF pairs alone; a single CR or LF stays inside its line. Blank lines are kept as
  // empty strings, so "a\r\n\r\nb\r\n" gives "a", "" and "b", and the tests can check the blank
  // line before a key.
  const std::string text = ReadText(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // After the last pair, start stands just behind it, which is the text's size only if nothing
  // follows. An empty text passes with 0 equal to 0. Unfinished text fails the test and is not
  // among the returned lines.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF in " << path;
  return lines;
}

// Names of the plain files directly in the folder. Subfolders, "." and ".." are dropped by their
// directory attribute, so a test that cares about subfolders has to check them with IsFolder. A
// folder that does not exist gives an empty set, like an empty one.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileA(find, &data));
  // Search handles are closed with FindClose, not CloseHandle.
  FindClose(find);
  return names;
}

// Resolves "." and ".." by the text of the path, without needing it to exist. The threat name test
// uses this to see where a path really ends up.
std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  // The call returns 0 on failure, the length without the NUL when the buffer was large enough,
  // and otherwise the size it needs. A value not below the buffer size therefore means the buffer
  // holds no usable path, and the result is empty.
  return length && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// Trailing backslashes are dropped first, so "C:\\a\\b\\" and "C:\\a\\b" both give "C:\\a". A path
// without a backslash has no parent here and gives an empty string.
std::string ParentOf(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string LastComponent(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string is
  // returned.
  return path.substr(path.rfind('\\') + 1);
}

// Some bytes of every value, NULs and CR LF included.
std::string SampleBytes(std::size_t size) {
  // The seed is fixed, so the same size gives the same bytes on each call. Tests call this again
  // for the expected content instead of keeping a copy of what they planted.
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    // A linear congruential step that wraps at 32 bits. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Takes local time because the archive test expects the same wall clock time back from the ZIP
// entry. A failed ASSERT leaves only this helper; the calling test goes on with the failure
// recorded.
void SetModificationTime(const std::string& path, const SYSTEMTIME& localTime) {
  FILETIME local{};
  FILETIME utc{};
  ASSERT_TRUE(SystemTimeToFileTime(&localTime, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  // FILE_WRITE_ATTRIBUTES is all the access SetFileTime needs; the file's data is not opened for
  // writing.
  const UniqueFile file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &utc));
}

// ---- registry --------------------------------------------------------------

std::string Sz(std::string_view text) {
  // The NUL is part of the value's size, since PlantValue stores data.size() bytes: "x" becomes
  // two bytes. A plain std::string would leave the terminator out.
  std::string bytes(text);
  bytes += '\0';
  return bytes;
}

std::string DwordBytes(DWORD v) {
  // The bytes in memory order, little-endian on Windows: 255 gives ff 00 00 00, while the exported
  // text shows the number as 000000ff.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Runs Wine's registry editor on a .reg file, silently, and waits for it.
bool ImportWithRegedit(const std::string& regFile) {
  // The quotes keep a path with spaces together as one argument.
  std::string command = "regedit.exe /s \"" + regFile + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer because CreateProcess may change it, which is
  // why command is not const. Without an application name, the first word is looked up along the
  // usual search path.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  // Both handles from PROCESS_INFORMATION belong to the caller. The wrappers close them on each of
  // the returns below.
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  // Waits up to two minutes. An editor that hangs, for instance on a message box, is ended, so
  // that it cannot stall the run or hold the .reg file open when TearDown removes the folder.
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return false;
  }
  DWORD code = 1;
  // A zero exit code says that the editor finished, not what it stored. The tests that import
  // compare registry snapshots afterwards.
  return GetExitCodeProcess(process.get(), &code) && code == 0;
}

// ---- fixture ---------------------------------------------------------------

class BackupTest : public ::testing::Test {
 protected:
  // Runs before each test. Folder and key both carry the test's name, so tests do not see each
  // other's data; the process id also keeps the folders of two runs at the same time apart.
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = platform::TempDirectory() + "vyr_backup_" + std::to_string(GetCurrentProcessId()) +
            "_" + test;
    // A run that was killed before TearDown may have left a folder of this name, and
    // CreateDirectoryA fails on a folder that exists.
    test::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    // staging_ ends in a backslash and root_ does not. Tests append file names straight to
    // staging_, but put "\\" between root_ and a name.
    staging_ = root_ + "\\stage\\";
    ASSERT_TRUE(CreateDirectoryA(staging_.c_str(), nullptr));
    regFile_ = root_ + "\\Registry.reg";
    key_ = "Software\\VyrTest\\Backup" + test;
    // Engine() outlives the test, so a changed ntFamily would otherwise reach the tests that run
    // later.
    savedNtFamily_ = Engine().ntFamily;
  }

  // Runs after a failed ASSERT in the test body too. The planter removes only what went through
  // it; SHDeleteKeyA then takes the whole tree below key_, which also covers values planted by
  // PlantExact.
  void TearDown() override {
    planter_.RemoveAll();
    SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());  // what an import brought back
    test::RemoveTree(root_);
    Engine().ntFamily = savedNtFamily_;
  }

  // Plants through the ANSI side, so string data is given in the code page and with its own NUL,
  // as Sz makes it. PlantExact is the one to use where the stored bytes themselves matter.
  void PlantValue(const std::string& sub, const std::string& name, DWORD type,
                  const std::string& data) {
    planter_.Value(HKEY_CURRENT_USER, Key(sub), name, type, data.data(),
                   static_cast<DWORD>(data.size()));
  }
  // The path is relative to HKEY_CURRENT_USER. An empty sub means the test's own key and adds no
  // trailing backslash.
  std::string Key(const std::string& sub) const { return sub.empty() ? key_ : key_ + "\\" + sub; }
  // The line an export writes for a key: the root's long name in front, and brackets around the
  // whole path.
  std::string KeyLine(const std::string& sub) const {
    return "[HKEY_CURRENT_USER\\" + Key(sub) + "]";
  }
  // The folders above the file must exist already, since only the file is made. Returns the full
  // path, which the tests pass on to FlattenedName.
  std::string Plant(const std::string& relative, const std::string& content) {
    const std::string path = root_ + "\\" + relative;
    WriteBytes(path, content);
    return path;
  }
  // Makes a single level, so parents have to be made before their children. A folder that exists
  // already fails the test.
  std::string Folder(const std::string& relative) {
    const std::string path = root_ + "\\" + relative;
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    return path;
  }

  std::string root_;
  std::string staging_;
  std::string regFile_;
  std::string key_;
  int32_t savedNtFamily_ = 0;
  test::RegistryPlanter planter_;
};

// ---- flattened copies and Folder.dat ---------------------------------------

TEST(BackupNames, FlattenedNameTurnsAPathIntoOneFileName) {
  // Each separator becomes "%dir%" and the drive's colon disappears, so "C:\\boot.ini" gives
  // "C%dir%boot.ini". A ".." stays in the text, but without separators around it it is just part
  // of a file name.
  const struct {
    const char* path;
    const char* flattened;
  } cases[] = {
      {"C:\\Windows\\a.dll", "C%dir%Windows%dir%a.dll"},
      {"C:\\boot.ini", "C%dir%boot.ini"},
      {"C:\\Program Files\\Foo\\a.exe", "C%dir%Program Files%dir%Foo%dir%a.exe"},
      {"\\\\server\\share\\f.txt", "%dir%%dir%server%dir%share%dir%f.txt"},
      // A forward slash is a separator to Windows: left in, the copy's name
      // would climb out of the staging folder.
      {"C:\\a/../../x", "C%dir%a%dir%..%dir%..%dir%x"},
      {"C:/a/b", "C%dir%a%dir%b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlattenedName(c.path), c.flattened) << c.path;
  }
}

TEST_F(BackupTest, BackupFileCopyCopiesUnderTheFlattenedNameAndReplacesAnEarlierCopy) {
  const std::string source = Plant("threat.dll", SampleBytes(5000));
  // A read-only, hidden source yields a copy with the same attributes, and a plain overwrite of
  // such a copy would be refused. This sets up the second backup below.
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const std::string copy = staging_ + FlattenedName(source);

  EXPECT_TRUE(BackupFileCopy(staging_, source));
  EXPECT_EQ(ReadBytes(copy), SampleBytes(5000));

  // The copy took the source's read-only and hidden attributes; a second
  // backup still replaces it.
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  // WriteBytes can only replace the source once it is no longer read-only. The new content is 6
  // bytes after 5000, so an overwrite that did not cut the old copy would leave a tail and fail
  // the comparison.
  WriteBytes(source, "second");
  EXPECT_TRUE(BackupFileCopy(staging_, source));
  EXPECT_EQ(ReadBytes(copy), "second");

  EXPECT_FALSE(BackupFileCopy(staging_, root_ + "\\missing.dll"));
  EXPECT_FALSE(BackupFileCopy(staging_, ""));
  // The copy made before is still the only file: neither the missing source nor the empty path
  // left a partial or empty file behind.
  EXPECT_EQ(FileNames(staging_), std::set<std::string>{FlattenedName(source)});
}

TEST_F(BackupTest, AppendFolderListWritesOneLinePerFolder) {
  AppendFolderList(staging_, "C:\\Program Files\\Foo");
  AppendFolderList(staging_, "C:\\Foo\\Bar\\");
  // Each call appends one line and keeps the path as given, with or without its trailing
  // backslash.
  EXPECT_EQ(ReadBytes(staging_ + "Folder.dat"), "C:\\Program Files\\Foo\r\nC:\\Foo\\Bar\\\r\n");
}

TEST_F(BackupTest, BackupFolderTreeListsParentsFirstAndCopiesEveryFile) {
  const std::string tree = Folder("tree");
  Folder("tree\\sub1");
  Folder("tree\\sub1\\deep");
  Folder("tree\\sub2");
  Folder("tree\\sub2\\empty");
  const std::string a = Plant("tree\\a.txt", "A");
  const std::string b = Plant("tree\\sub1\\b.txt", "B");
  // More than 64 KiB, so a copy that stopped after one block of that size would be noticed.
  const std::string c = Plant("tree\\sub1\\deep\\c.bin", SampleBytes(70000));
  const std::string d = Plant("tree\\sub2\\d.txt", "");

  // Folder.dat and the copies both go to the staging folder. The empty folder holds no file to
  // copy, so its line in Folder.dat is the only trace of it in the backup.
  const FolderCopy copy = BackupFolderTree(staging_, tree);
  EXPECT_EQ(copy.result, CopyResult::kCopied);
  EXPECT_FALSE(copy.holdsLink);

  const std::vector<std::string> lines = Lines(staging_ + "Folder.dat");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), tree);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{tree, tree + "\\sub1", tree + "\\sub1\\deep", tree + "\\sub2",
                                   tree + "\\sub2\\empty"}));
  // The set comparison above would hide a folder listed twice; five lines for five different
  // folders rule that out.
  EXPECT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A parent that is not listed gives end(), a distance of 5, which is not below any index from
    // 0 to 4 and so fails. The order of siblings such as sub1 and sub2 is left open. The tree
    // itself is skipped, as its own parent is outside the list.
    const auto parent = std::find(lines.begin(), lines.end(), ParentOf(lines[i]));
    if (lines[i] != tree) {
      EXPECT_LT(parent - lines.begin(), static_cast<std::ptrdiff_t>(i)) << lines[i];
    }
  }

  const std::set<std::string> expected = {"Folder.dat", FlattenedName(a), FlattenedName(b),
                                          FlattenedName(c), FlattenedName(d)};
  EXPECT_EQ(FileNames(staging_), expected);
  // The returned entries name the files the call put into the staging folder, Folder.dat included.
  // They are compared as a set because their order is not fixed.
  EXPECT_EQ(std::set<std::string>(copy.entries.begin(), copy.entries.end()), expected);
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(a)), "A");
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(b)), "B");
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(c)), SampleBytes(70000));
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(d)), "");
  EXPECT_TRUE(Exists(c)) << "the backup leaves the tree in place";
}

TEST_F(BackupTest, BackupFolderTreeDoesNotEnterTheStagingFolderInsideTheTree) {
  const std::string tree = Folder("tree");
  Plant("tree\\a.txt", "A");
  // The staging folder lies inside the tree being saved. If the walk entered it, Registry.reg and
  // the copies just made would be copied again under longer flattened names, and the folder would
  // appear in Folder.dat.
  const std::string inner = Folder("tree\\stage") + "\\";
  WriteBytes(inner + "Registry.reg", "REGEDIT4\r\n");

  EXPECT_EQ(BackupFolderTree(inner, tree).result, CopyResult::kCopied);

  EXPECT_EQ(Lines(inner + "Folder.dat"), std::vector<std::string>{tree});
  EXPECT_EQ(FileNames(inner),
            (std::set<std::string>{"Folder.dat", "Registry.reg", FlattenedName(tree + "\\a.txt")}));
}

// What a folder's deletion would lose beyond its copy: the tree is not backed
// up at all, so it is not removed.
TEST_F(BackupTest, BackupFolderTreeRefusesWhatItCannotCopyWhole) {
  // The two refusals differ: a tree that does not exist is kAbsent, with nothing to save, while a
  // whole drive is kIncomplete. Neither may write a file to the staging folder.
  EXPECT_EQ(BackupFolderTree(staging_, root_ + "\\gone").result, CopyResult::kAbsent);
  EXPECT_EQ(BackupFolderTree(staging_, "C:\\").result, CopyResult::kIncomplete);
  EXPECT_TRUE(FileNames(staging_).empty());

  // A file nobody may read while its holder has it open.
  const std::string held = Folder("held");
  Plant("held\\ok.txt", "ok");
  const std::string locked = Plant("held\\locked.dat", "locked");
  {
    // Share mode 0 denies other opens for as long as this handle lives, even from the same
    // process. The enclosing block ends the lock before the link cases start.
    const UniqueFile holder(
        CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const FolderCopy copy = BackupFolderTree(staging_, held);
    EXPECT_EQ(copy.result, CopyResult::kIncomplete);
    // holdsLink tells the two causes of kIncomplete apart: here it was an unreadable file, in the
    // loop below it is a link.
    EXPECT_FALSE(copy.holdsLink);
  }

  // Links to a folder and to a file outside the tree: their targets are not
  // the threat's, so the tree is refused before anything is copied.
  const std::string outside = Folder("outside");
  const std::string outsideFile = Plant("outside\\precious.txt", "precious");
  for (const bool toFolder : {true, false}) {
    SCOPED_TRACE(toFolder ? "link to a folder" : "link to a file");
    test::UnixLinks links;
    const std::string tree = Folder(toFolder ? "withDirLink" : "withFileLink");
    Folder(std::string(toFolder ? "withDirLink" : "withFileLink") + "\\sub");
    const std::string link = tree + "\\sub\\link";
    ASSERT_TRUE(links.Make(toFolder ? outside : outsideFile, link));
    // The locked-file case may have left a Folder.dat behind. It has to go, or the check that a
    // refused tree writes none would prove nothing.
    DeleteFileA((staging_ + "Folder.dat").c_str());

    const FolderCopy copy = BackupFolderTree(staging_, tree);
    EXPECT_EQ(copy.result, CopyResult::kIncomplete);
    EXPECT_TRUE(copy.holdsLink);
    EXPECT_FALSE(Exists(staging_ + "Folder.dat"));
    // Neither does the shared deletion go through it.
    EXPECT_EQ(FindLinks(tree), TreeLinks::kHoldsLink);
    // The deletion reports 0 and the link is still in place afterwards. Content of the target is
    // checked after ForceDeleteFile as well, so neither call may reach through the link.
    EXPECT_EQ(DeleteFolderTree(tree), 0);
    EXPECT_TRUE(IsLink(link));
    EXPECT_FALSE(IsLink(tree));
    EXPECT_EQ(ForceDeleteFile(link), 0);
    EXPECT_EQ(ReadBytes(outsideFile), "precious");
  }
  // The counterpart to the checks above: plain files and folders that are merely the targets of
  // links must not be taken for links themselves.
  EXPECT_FALSE(IsLink(outsideFile));
  EXPECT_EQ(FindLinks(outside), TreeLinks::kNone);
}

// ---- Registry.reg ----------------------------------------------------------

TEST_F(BackupTest, HeaderLineFollowsTheSystemFamily) {
  // ntFamily decides the form: 1 gives UTF-16 with a byte-order mark and the version 5 line, 0
  // gives ANSI text with REGEDIT4.
  const std::string v5 = root_ + "\\v5.reg";
  const std::string v4 = root_ + "\\v4.reg";
  Engine().ntFamily = 1;
  ASSERT_TRUE(WriteRegistryHeader(v5));
  // A second header (a leftover staging folder) gets no second mark.
  ASSERT_TRUE(WriteRegistryHeader(v5));
  Engine().ntFamily = 0;
  ASSERT_TRUE(WriteRegistryHeader(v4));
  const std::wstring line = L"Windows Registry Editor Version 5.00\r\n";
  // The wide literal is taken as raw memory, two bytes per wchar_t on Windows. The line has 38
  // characters with CR LF, so 76 bytes, and v5 must hold 2 + 76 + 76 = 154.
  const std::string utf16(reinterpret_cast<const char*>(line.data()), line.size() * 2);
  EXPECT_EQ(ReadBytes(v5), "\xFF\xFE" + utf16 + utf16);
  EXPECT_EQ(Lines(v5), (std::vector<std::string>{"Windows Registry Editor Version 5.00",
                                                 "Windows Registry Editor Version 5.00"}));
  EXPECT_EQ(ReadBytes(v4), "REGEDIT4\r\n");
}

TEST(BackupNames, RegistryRootNamesBothWays) {
  EXPECT_EQ(RootLongName(0x80000000u), "HKEY_CLASSES_ROOT");
  EXPECT_EQ(RootLongName(0x80000003u), "HKEY_USERS");
  EXPECT_EQ(RootLongName(0x80000005u), "HKEY_CURRENT_CONFIG");
  // A root without a name in the table gives an empty string. The way back ignores case, but
  // accepts only the long names, so the short "HKLM" gives nullopt.
  EXPECT_EQ(RootLongName(0x80000004u), "");
  EXPECT_EQ(RootFromLongName("hkey_local_machine"), 0x80000002u);
  EXPECT_EQ(RootFromLongName("HKEY_CURRENT_USER"), 0x80000001u);
  EXPECT_EQ(RootFromLongName("HKLM"), std::nullopt);
}

// Stored bytes of a wide string: UTF-16LE, with the terminating NUL when
// asked for.
std::string U16(std::wstring_view text, bool withNul = true) {
  // Takes the length from the view, so NULs inside the text are kept. Callers with such text build
  // the std::wstring with an explicit length, because a bare literal would end at its first NUL.
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  if (withNul) bytes.append(2, '\0');
  return bytes;
}

// The hex form of a .reg file: lower case, commas between bytes, none at the end. "\x01\xab" gives
// "01,ab" and no bytes give an empty string. There is no wrapping, so the tests expect even large
// values on a single line.
std::string HexList(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // The cast matters where char is signed: 0xab would be negative, and so would the index into
    // kDigits.
    out += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
    out += kDigits[static_cast<unsigned char>(bytes[i]) & 0x0F];
  }
  return out;
}

constexpr RegistryTarget kKeyItem = RegistryTarget::kKey;
constexpr RegistryTarget kDefault = RegistryTarget::kDefaultValue;
constexpr RegistryTarget kValue = RegistryTarget::kNamedValue;

// One row of the export tables: what RunCases plants, which item it asks for, and the lines that
// must come out. With plant false, type and data are not used. The key line is left out of
// valueLines because RunCases adds it itself.
struct ItemCase {
  const char* label;
  bool plant;  // false: the key exists, the value does not
  std::string valueName;
  DWORD type;
  std::string data;       // the stored bytes, exactly
  RegistryTarget target;  // a named value or the default value
  CopyResult result;
  std::vector<std::string> valueLines;  // after the key line; empty: nothing at all
};

// Every value and key below `key`, read through the wide calls: names and
// the bytes exactly as stored.
using ExactSnapshot = std::map<std::wstring, std::pair<DWORD, std::string>>;

// Walks the key depth first and collects everything into one map. Two snapshots are then compared
// with ==, whatever order the registry lists names in.
void TakeExact(HKEY root, const std::wstring& key, const std::wstring& relative,
               ExactSnapshot& out) {
  HKEY opened = nullptr;
  // A key that does not exist adds nothing. A key lost in an import thus shows up as missing
  // entries.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
  const UniqueKey k(opened);
  // The key gets an entry of its own in brackets, so keys without values are compared too. Values
  // are stored as key, "|" and name; the default value has an empty name, as in "\\items|".
  out[L"[" + relative + L"]"] = {};
  for (DWORD i = 0;; ++i) {
    // Value names have at most 16383 characters, and one more is needed for the NUL. Buffers and
    // lengths are set anew on each pass because the call overwrites the lengths with the sizes it
    // found.
    std::wstring name(16384, L'\0');
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    std::string data(1 << 20, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    // Any error ends the loop, not only the end of the list. Planted data therefore has to fit
    // into the 1 MiB buffer, or the values after it would be missing from the snapshot.
    if (RegEnumValueW(k.get(), i, name.data(), &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
      break;
    }
    name.resize(nameLength);
    data.resize(size);
    out[relative + L"|" + name] = {type, data};
  }
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters, much shorter than value names, so a fixed buffer with
    // room for the NUL is enough.
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(k.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::wstring sub(name, nameLength);
    TakeExact(root, key + L"\\" + sub, relative + L"\\" + sub, out);
  }
}

class RegistryExportTest : public BackupTest {
 protected:
  // Plants the value through the wide call, so that the registry holds
  // exactly `data`.
  void PlantExact(const std::string& sub, const std::string& name, DWORD type,
                  const std::string& data) {
    // Widens character by character, which is right for ASCII names only. Other names go to the
    // wide overload directly, as the round-trip test does.
    PlantExact(std::wstring(sub.begin(), sub.end()), std::wstring(name.begin(), name.end()), type,
               data);
  }
  void PlantExact(const std::wstring& sub, const std::wstring& name, DWORD type,
                  const std::string& data) {
    const std::wstring path = std::wstring(key_.begin(), key_.end()) + L"\\" + sub;
    HKEY k = nullptr;
    // Creates missing keys along the path as well, so "import\\Sub" needs no separate step. An
    // ASSERT here leaves only the helper, not the test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const UniqueKey key(k);
    // An empty name is passed as null, which addresses the key's default value. The size is
    // exactly data.size(), so a string without its NUL or with an odd byte count is stored like
    // that.
    ASSERT_EQ(
        RegSetValueExW(key.get(), name.empty() ? nullptr : name.c_str(), 0, type,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
  }

  // Runs each row in a key of its own, item0, item1 and so on, so that a value from one row cannot
  // show up in the next.
  void RunCases(const std::vector<ItemCase>& cases, int32_t ntFamily) {
    Engine().ntFamily = ntFamily;
    int n = 0;
    for (const ItemCase& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string sub = "item" + std::to_string(n++);
      if (c.plant) {
        PlantExact(sub, c.valueName, c.type, c.data);
      } else {
        // The key has to exist with some other value. Otherwise kAbsent would be proved only for a
        // missing key, not for a missing value in a key that is there.
        PlantExact(sub, "other", REG_SZ, U16(L"other"));
      }
      // Exports append, so the file is removed to leave only this row's output. No header is
      // written, and the expected lines start with the export itself.
      DeleteFileA(regFile_.c_str());

      EXPECT_EQ(
          ExportRegistryItem(kHkcu, Key(sub), c.valueName, c.target, regFile_, Wow64View::kNone),
          c.result);

      std::vector<std::string> expected;
      if (!c.valueLines.empty()) {
        // An item begins with a blank line and the key line. For a row without valueLines the
        // expected list stays empty, so not even the key line may be written.
        expected = {"", KeyLine(sub)};
        expected.insert(expected.end(), c.valueLines.begin(), c.valueLines.end());
      }
      EXPECT_EQ(Lines(regFile_), expected);
    }
  }
};

// Every type, exactly as stored, in the version 5 form the NT family gets:
// string data the registry's UTF-16, in quotes only where a quoted string
// can carry it; no size limits.
TEST_F(RegistryExportTest, ItemsOfEveryTypeInTheVersion5Form) {
  constexpr CopyResult kCopied = CopyResult::kCopied;
  // 60000 characters are 120002 bytes as stored, with the NUL. The expected line holds them
  // unbroken in one pair of quotes.
  const std::string big(60000, 'b');
  // 60 KiB of data become 61440 * 3 - 1 = 184319 characters of hex on one line.
  const std::string bigBinary = SampleBytes(61440);
  const std::string longName(300, 'n');
  // The low byte comes first, and hex lists keep that stored order. The same eight bytes serve as
  // a REG_DWORD that is too long.
  const std::string qword("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
  const std::string multi = U16(std::wstring(L"a\0b\0\0", 5), false);
  // A dword: line needs exactly four bytes; two or eight become hex(4). A string is quoted only if
  // it ends in its NUL and holds no line break, else it becomes hex(1). In the rows for default
  // values, REG_SZ and REG_BINARY are followed by a blank line, REG_DWORD and REG_EXPAND_SZ are
  // not.
  RunCases(
      {
          {"sz with a backslash",
           true,
           "path",
           REG_SZ,
           U16(L"C:\\x"),
           kValue,
           kCopied,
           {R"("path"="C:\\x")"}},
          {"sz with quotes",
           true,
           "q",
           REG_SZ,
           U16(L"say \"hi\""),
           kValue,
           kCopied,
           {R"("q"="say \"hi\"")"}},
          {"name with quote and backslash",
           true,
           R"(a"b\c)",
           REG_SZ,
           U16(L"v"),
           kValue,
           kCopied,
           {R"("a\"b\\c"="v")"}},
          {"empty sz", true, "e", REG_SZ, U16(L""), kValue, kCopied, {R"("e"="")"}},
          {"sz of no bytes", true, "z", REG_SZ, "", kValue, kCopied, {R"("z"=hex(1):)"}},
          {"sz without its NUL",
           true,
           "nt",
           REG_SZ,
           U16(L"abc", false),
           kValue,
           kCopied,
           {R"("nt"=hex(1):61,00,62,00,63,00)"}},
          {"sz with CR LF",
           true,
           "crlf",
           REG_SZ,
           U16(L"a\r\nb"),
           kValue,
           kCopied,
           {R"("crlf"=hex(1):61,00,0d,00,0a,00,62,00,00,00)"}},
          {"sz of 60000 characters",
           true,
           "big",
           REG_SZ,
           U16(std::wstring(big.begin(), big.end())),
           kValue,
           kCopied,
           {"\"big\"=\"" + big + "\""}},
          {"dword 255",
           true,
           "d",
           REG_DWORD,
           DwordBytes(255),
           kValue,
           kCopied,
           {R"("d"=dword:000000ff)"}},
          {"dword high bit",
           true,
           "h",
           REG_DWORD,
           DwordBytes(0xFFFFFFFEu),
           kValue,
           kCopied,
           {R"("h"=dword:fffffffe)"}},
          {"short dword",
           true,
           "s",
           REG_DWORD,
           std::string("\x34\x12", 2),
           kValue,
           kCopied,
           {R"("s"=hex(4):34,12)"}},
          {"long dword",
           true,
           "l",
           REG_DWORD,
           qword,
           kValue,
           kCopied,
           {"\"l\"=hex(4):" + HexList(qword)}},
          {"binary 1,171",
           true,
           "b",
           REG_BINARY,
           std::string("\x01\xab", 2),
           kValue,
           kCopied,
           {R"("b"=hex:01,ab)"}},
          {"empty binary", true, "eb", REG_BINARY, "", kValue, kCopied, {R"("eb"=hex:)"}},
          {"binary of 60 KiB",
           true,
           "bb",
           REG_BINARY,
           bigBinary,
           kValue,
           kCopied,
           {"\"bb\"=hex:" + HexList(bigBinary)}},
          {"expand sz",
           true,
           "x",
           REG_EXPAND_SZ,
           U16(L"%TEMP%"),
           kValue,
           kCopied,
           {R"("x"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00)"}},
          {"multi sz",
           true,
           "m",
           REG_MULTI_SZ,
           multi,
           kValue,
           kCopied,
           {R"("m"=hex(7):61,00,00,00,62,00,00,00,00,00)"}},
          {"qword",
           true,
           "qw",
           REG_QWORD,
           qword,
           kValue,
           kCopied,
           {"\"qw\"=hex(b):" + HexList(qword)}},
          {"none",
           true,
           "no",
           REG_NONE,
           std::string("\x01\x02", 2),
           kValue,
           kCopied,
           {R"("no"=hex(0):01,02)"}},
          {"a type of its own",
           true,
           "own",
           0x1234,
           "\xff",
           kValue,
           kCopied,
           {R"("own"=hex(1234):ff)"}},
          {"a name of 300 characters",
           true,
           longName,
           REG_DWORD,
           DwordBytes(1),
           kValue,
           kCopied,
           {"\"" + longName + "\"=dword:00000001"}},
          {"missing value", false, "nothere", REG_SZ, "", kValue, CopyResult::kAbsent, {}},
          {"default sz", true, "", REG_SZ, U16(L"C:\\x"), kDefault, kCopied, {R"(@="C:\\x")", ""}},
          {"default sz with quote",
           true,
           "",
           REG_SZ,
           U16(L"a\"b"),
           kDefault,
           kCopied,
           {R"(@="a\"b")", ""}},
          {"default dword",
           true,
           "",
           REG_DWORD,
           DwordBytes(42),
           kDefault,
           kCopied,
           {"@=dword:0000002a"}},
          {"default binary",
           true,
           "",
           REG_BINARY,
           std::string("\x01\xab", 2),
           kDefault,
           kCopied,
           {"@=hex:01,ab", ""}},
          // Empty data: the value alone, not the key's tree.
          {"empty default sz", true, "", REG_SZ, U16(L""), kDefault, kCopied, {R"(@="")", ""}},
          {"empty default binary", true, "", REG_BINARY, "", kDefault, kCopied, {"@=hex:", ""}},
          {"default expand sz",
           true,
           "",
           REG_EXPAND_SZ,
           U16(L"%"),
           kDefault,
           kCopied,
           {"@=hex(2):25,00,00,00"}},
          {"missing default", false, "", REG_SZ, "", kDefault, CopyResult::kAbsent, {}},
      },
      1);
}

// REGEDIT4 files carry string data in the ANSI code page; what the code page
// cannot hold cannot be written, and the item is incomplete.
TEST_F(RegistryExportTest, StringTypesInTheRegedit4Form) {
  // Five characters, 10 bytes as stored. In this form they are converted first, so the expected
  // list has 5 bytes: 61,00,62,00,00.
  const std::string multi = U16(std::wstring(L"a\0b\0\0", 5), false);
  // The last two rows cannot be converted: one character has no place in the code page, and three
  // bytes do not make whole UTF-16 units. Both must leave the file without even a key line, so
  // that no half item gets imported.
  RunCases(
      {
          {"sz",
           true,
           "path",
           REG_SZ,
           U16(L"C:\\x"),
           kValue,
           CopyResult::kCopied,
           {R"("path"="C:\\x")"}},
          {"sz with CR LF",
           true,
           "crlf",
           REG_SZ,
           U16(L"a\r\nb"),
           kValue,
           CopyResult::kCopied,
           {R"("crlf"=hex(1):61,0d,0a,62,00)"}},
          {"expand sz",
           true,
           "x",
           REG_EXPAND_SZ,
           U16(L"%TEMP%"),
           kValue,
           CopyResult::kCopied,
           {R"("x"=hex(2):25,54,45,4d,50,25,00)"}},
          {"multi sz",
           true,
           "m",
           REG_MULTI_SZ,
           multi,
           kValue,
           CopyResult::kCopied,
           {R"("m"=hex(7):61,00,62,00,00)"}},
          {"sz outside the code page",
           true,
           "cjk",
           REG_SZ,
           U16(L"\x4e2d"),
           kValue,
           CopyResult::kIncomplete,
           {}},
          {"odd byte count", true, "odd", REG_SZ, "abc", kValue, CopyResult::kIncomplete, {}},
      },
      0);
}

// Names and strings that the ANSI code page cannot hold are written exactly
// in the UTF-16 file and come back exactly.
TEST_F(RegistryExportTest, TextOutsideTheCodePageRoundTripsInVersion5) {
  Engine().ntFamily = 1;
  const std::wstring cjk = L"\x4e2d\x6587";
  PlantExact(L"wide\\" + cjk, cjk, REG_SZ, U16(cjk));
  PlantExact(L"wide", L"plain", REG_EXPAND_SZ, U16(cjk));
  const std::wstring wideKey = std::wstring(key_.begin(), key_.end()) + L"\\wide";
  ExactSnapshot before;
  TakeExact(HKEY_CURRENT_USER, wideKey, L"", before);
  // Four entries: the key "wide", its value "plain", the subkey and the subkey's value. A smaller
  // count would mean the planting failed and the comparison below was worth little.
  ASSERT_EQ(before.size(), 4u);

  // The header has to come first, because it puts the byte-order mark at the start of the file and
  // its line tells regedit which form follows.
  ASSERT_TRUE(WriteRegistryHeader(regFile_));
  ASSERT_EQ(ExportRegistryItem(kHkcu, Key("wide"), "", kKeyItem, regFile_, Wow64View::kNone),
            CopyResult::kCopied);
  const std::wstring line = L"\"" + cjk + L"\"=\"" + cjk + L"\"\r\n";
  // Looks for the raw UTF-16 bytes, so the name and the string must be there as real characters,
  // not as question marks or a hex list.
  EXPECT_NE(ReadBytes(regFile_).find(
                std::string(reinterpret_cast<const char*>(line.data()), line.size() * 2)),
            std::string::npos);

  // Deleted before the import, so whatever the second snapshot finds was brought back by the file.
  SHDeleteKeyA(HKEY_CURRENT_USER, Key("wide").c_str());
  ASSERT_TRUE(ImportWithRegedit(regFile_));
  ExactSnapshot after;
  TakeExact(HKEY_CURRENT_USER, wideKey, L"", after);
  EXPECT_TRUE(after == before);
}

TEST_F(BackupTest, ExportRegistryItemOfAMissingKeyOrRootWritesNothing) {
  // The key holds a real value, so the failures below come from the key, root or file named in
  // each call. kAbsent means there was nothing to save; kIncomplete means the item could not be
  // saved.
  PlantValue("", "v", REG_SZ, Sz("x"));
  EXPECT_EQ(ExportRegistryItem(kHkcu, Key("missing"), "v", kValue, regFile_, Wow64View::kNone),
            CopyResult::kAbsent);
  EXPECT_EQ(ExportRegistryItem(kHkcu, Key("missing"), "", kKeyItem, regFile_, Wow64View::kNone),
            CopyResult::kAbsent);
  EXPECT_EQ(ExportRegistryItem(0x80000004u, Key(""), "v", kValue, regFile_,
                               Wow64View::kNone),  // no such root
            CopyResult::kIncomplete);
  // A whole-key item naming the root itself would export all of HKCU.
  EXPECT_EQ(ExportRegistryItem(kHkcu, "", "", kKeyItem, regFile_, Wow64View::kNone),
            CopyResult::kIncomplete);
  // A path made of a backslash alone names the root as well and must be refused like the empty
  // one.
  EXPECT_EQ(ExportRegistryItem(kHkcu, "\\", "", kKeyItem, regFile_, Wow64View::kNone),
            CopyResult::kIncomplete);
  EXPECT_EQ(ExportRegistryKeyTree(kHkcu, "", regFile_, Wow64View::kNone), CopyResult::kIncomplete);
  // One check for all the calls above: none of them may have created the file, not even empty.
  EXPECT_FALSE(Exists(regFile_));
  EXPECT_FALSE(WriteRegistryHeader(root_ + "\\no such folder\\Registry.reg"));
  // Here the value exists and only the file cannot be opened. The result must not be kAbsent,
  // which would claim there was nothing to back up.
  EXPECT_EQ(ExportRegistryItem(kHkcu, Key(""), "v", kValue, root_ + "\\no such folder\\r.reg",
                               Wow64View::kNone),
            CopyResult::kIncomplete);
}

TEST_F(BackupTest, KeyTreeExportWritesKeysDepthFirstWithTheirValues) {
  Engine().ntFamily = 1;
  PlantValue("tree", "", REG_SZ, Sz(R"(d"q)"));
  PlantValue("tree", "v", REG_SZ, Sz(R"(C:\top)"));
  PlantValue("tree", "x", REG_EXPAND_SZ, Sz("%"));
  PlantValue("tree", "n", REG_DWORD, DwordBytes(255));
  PlantValue("tree", "bin", REG_BINARY, std::string("\x01\xab", 2));
  PlantValue("tree\\A", "a", REG_SZ, Sz("x"));
  PlantValue("tree\\B", "b", REG_DWORD, DwordBytes(2));
  planter_.Key(HKEY_CURRENT_USER, Key("tree\\B\\C"));

  // Both ways of exporting a whole key must give the same text. The file is removed in each round
  // because exports append.
  for (const bool viaItem : {false, true}) {
    SCOPED_TRACE(viaItem ? "whole-key item" : "key tree");
    DeleteFileA(regFile_.c_str());
    const CopyResult result =
        viaItem ? ExportRegistryItem(kHkcu, Key("tree"), "", kKeyItem, regFile_, Wow64View::kNone)
                : ExportRegistryKeyTree(kHkcu, Key("tree"), regFile_, Wow64View::kNone);
    EXPECT_EQ(result, CopyResult::kCopied);
    const std::vector<std::string> lines = Lines(regFile_);
    // Blank line, key line and 5 values for tree, then 3 lines each for A and B with their single
    // values, and 2 for the empty key C: 7 + 3 + 3 + 2 = 15. The default value gets no blank line
    // after it here, unlike in a single-item export.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], KeyLine("tree"));
    // The registry decides the order of one key's values.
    EXPECT_EQ(
        std::multiset<std::string>(lines.begin() + 2, lines.begin() + 7),
        (std::multiset<std::string>{R"(@="d\"q")", R"("v"="C:\\top")", R"("x"=hex(2):25,00,00,00)",
                                    R"("n"=dword:000000ff)", R"("bin"=hex:01,ab)"}));
    // From here the order is fixed: A with its value, then B with its value, then B's subkey C. A
    // key without values still gets its line, or the import would not recreate it.
    const std::vector<std::string> rest(lines.begin() + 7, lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"", KeyLine("tree\\A"), R"("a"="x")", "",
                                              KeyLine("tree\\B"), R"("b"=dword:00000002)", "",
                                              KeyLine("tree\\B\\C")}));
  }
  EXPECT_EQ(ExportRegistryKeyTree(kHkcu, Key("missing"), regFile_, Wow64View::kNone),
            CopyResult::kAbsent);
}

TEST_F(BackupTest, KeyValuesExportHoldsLongNamesAndLargeData) {
  Engine().ntFamily = 1;
  // With the NUL, 259 characters just fill a buffer of 260 and 300 do not fit, so a fixed buffer
  // of that size would lose or cut the second name.
  const std::string name259(259, 'n');
  const std::string name300(300, 'o');
  const std::string large = SampleBytes(70000);
  PlantValue("limits", name259, REG_DWORD, DwordBytes(1));
  PlantValue("limits", name300, REG_DWORD, DwordBytes(2));
  PlantValue("limits", "big", REG_BINARY, large);
  // Given as three ANSI bytes, but the registry stores UTF-16, so the exported list has six:
  // 61,00,00,00,00,00.
  PlantValue("limits", "multi", REG_MULTI_SZ, std::string("a\0\0", 3));

  EXPECT_EQ(ExportKeyValues(kHkcu, Key("limits"), regFile_, Wow64View::kNone), CopyResult::kCopied);

  const std::vector<std::string> lines = Lines(regFile_);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{
                "\"" + name259 + "\"=dword:00000001", "\"" + name300 + "\"=dword:00000002",
                "\"big\"=hex:" + HexList(large), R"("multi"=hex(7):61,00,00,00,00,00)"}));
  // Four values and four lines: this export writes neither a blank line nor a key line, and the
  // set above would have hidden a repeated value.
  EXPECT_EQ(lines.size(), 4u);
}

// What the export writes, the registry editor reads back exactly: names and
// data with quotes and backslashes, every type, line breaks in strings, large
// data and long names, in both header forms.
TEST_F(RegistryExportTest, RegistryFileImportsBackWithRegedit) {
  // Nine characters with both NULs at the end. The explicit length keeps the NUL between the two
  // strings, and U16 adds no further one.
  const std::string multi = U16(std::wstring(L"one\0two\0\0", 9), false);
  const auto plant = [&] {
    // The data ends in a backslash. Unless it is doubled in the file, the reader would take it
    // together with the closing quote and run past the end of the string.
    PlantExact("import", R"(q"uote\name)", REG_SZ, U16(L"say \"hi\" at C:\\dir\\"));
    PlantExact("import", "plain", REG_SZ, U16(L"text"));
    PlantExact("import", "empty", REG_SZ, U16(L""));
    PlantExact("import", "lines", REG_SZ, U16(L"first\r\nsecond\n"));
    PlantExact("import", "dw", REG_DWORD, DwordBytes(0xDEADBEEFu));
    PlantExact("import", "bin", REG_BINARY, std::string("\x00\x01\xff", 3));
    PlantExact("import", "expand", REG_EXPAND_SZ, U16(L"%SystemRoot%\\x"));
    PlantExact("import", "multi", REG_MULTI_SZ, multi);
    PlantExact("import", "qw", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    PlantExact("import", "none", REG_NONE, "");
    PlantExact("import", "large", REG_BINARY, SampleBytes(61440));
    PlantExact("import", std::string(300, 'L'), REG_SZ, U16(L"long name"));
    PlantExact("import", "", REG_SZ, U16(L"def \"x\" \\y"));
    PlantExact("import\\Sub", "cmd", REG_SZ, U16(L"\"C:\\Program Files\\a.exe\" /run"));
    PlantExact("import\\Sub", "", REG_BINARY, std::string("\x10\x20", 2));
    PlantExact("items", R"(\"odd)", REG_SZ, U16(L"\\\\server\\\"share\""));
    PlantExact("items", "n", REG_DWORD, DwordBytes(7));
    PlantExact("items", "b", REG_BINARY, std::string("\xab", 1));
    PlantExact("items", "", REG_SZ, U16(L"C:\\default \"q\""));
    PlantExact("dflt", "", REG_DWORD, DwordBytes(9));
  };

  const std::wstring wideKey(key_.begin(), key_.end());
  for (const int ntFamily : {1, 0}) {
    SCOPED_TRACE(ntFamily ? "version 5 header" : "REGEDIT4 header");
    // Planted again in each round, because the round deletes the whole test key before the import
    // and once more at its end.
    plant();
    ExactSnapshot before;
    TakeExact(HKEY_CURRENT_USER, wideKey, L"", before);
    // 5 keys (the test key, import, import\\Sub, items, dflt) and 20 values (13, 2, 4 and 1).
    // Adding a value to plant means changing this number.
    ASSERT_EQ(before.size(), 25u);

    Engine().ntFamily = ntFamily;
    DeleteFileA(regFile_.c_str());
    ASSERT_TRUE(WriteRegistryHeader(regFile_));
    // The key items is exported whole and then value by value into the same file. Its values are
    // thus written twice with equal content, and the import must end with the same result.
    for (const auto& [name, target] : std::vector<std::pair<std::string, RegistryTarget>>{
             {"", kKeyItem}, {R"(\"odd)", kValue}, {"n", kValue}, {"b", kValue}, {"", kDefault}}) {
      EXPECT_EQ(ExportRegistryItem(kHkcu, Key("items"), name, target, regFile_, Wow64View::kNone),
                CopyResult::kCopied)
          << name;
    }
    EXPECT_EQ(ExportRegistryItem(kHkcu, Key("import"), "", kKeyItem, regFile_, Wow64View::kNone),
              CopyResult::kCopied);
    EXPECT_EQ(ExportRegistryItem(kHkcu, Key("dflt"), "", kDefault, regFile_, Wow64View::kNone),
              CopyResult::kCopied);

    // Everything planted has to be gone before the import. Otherwise values the file lost would
    // still be found in the registry.
    ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()), ERROR_SUCCESS);

    ASSERT_TRUE(ImportWithRegedit(regFile_)) << ReadBytes(regFile_);
    ExactSnapshot after;
    TakeExact(HKEY_CURRENT_USER, wideKey, L"", after);
    // The test key itself is no item of the export; its children are.
    before.erase(L"[]");
    after.erase(L"[]");
    // Goes through the entries one by one so that a failure names the value with its type and
    // size, where comparing the maps as a whole would only say that they differ.
    for (const auto& [name, value] : before) {
      const auto found = after.find(name);
      EXPECT_TRUE(found != after.end() && found->second == value)
          << std::string(name.begin(), name.end()) << ": type " << value.first << ", "
          << value.second.size() << " bytes, "
          << (found == after.end()
                  ? std::string("missing after the import")
                  : "read back as type " + std::to_string(found->second.first) + ", " +
                        std::to_string(found->second.second.size()) + " bytes");
    }
    // The loop finds lost and changed entries; the equal size rules out extra ones that the import
    // added.
    EXPECT_EQ(after.size(), before.size());
    SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
  }
}

// ---- the archive -----------------------------------------------------------

constexpr std::string_view kStamp = "20110615102030_";

TEST_F(BackupTest, ArchiveHoldsEveryPlainFileOfTheStagingFolder) {
  const std::string copyName = "C%dir%Program Files%dir%Foo%dir%a.exe";
  WriteBytes(staging_ + copyName, SampleBytes(200000));
  WriteBytes(staging_ + "Folder.dat", "C:\\Program Files\\Foo\r\n");
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "empty%dir%file", "");
  ASSERT_TRUE(CreateDirectoryA((staging_ + "sub").c_str(), nullptr));
  WriteBytes(staging_ + "sub\\inner.txt", "not packed");
  // The third field of SYSTEMTIME is the day of the week, so the date is 15 June. The seconds are
  // even because ZIP entries keep DOS times in steps of two seconds, and an odd value would not
  // come back as set.
  const SYSTEMTIME when{2011, 6, 3, 15, 10, 20, 30, 0};  // a Wednesday
  // Set after the content is written, since writing the file would change its time again.
  SetModificationTime(staging_ + copyName, when);

  const std::optional<VerifiedArchive> made = ArchiveBackupFolder(staging_, root_, kStamp, "Foo");
  ASSERT_TRUE(made.has_value());
  const std::string archive = root_ + "\\20110615102030_Foo.bak";
  EXPECT_EQ(made->path, archive);
  // The archive is written under a ".part" name first. After success only the final name may be
  // left.
  EXPECT_FALSE(Exists(archive + ".part"));

  zip::ZipReader reader;
  const zip::Result opened = reader.Open(archive);
  ASSERT_TRUE(opened) << opened.message;
  std::map<std::string, std::string> entries;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const zip::EntryInfo& entry = reader.Entries()[i];
    EXPECT_EQ(entry.method, zip::kMethodDeflate) << entry.name;
    std::string content;
    ASSERT_TRUE(reader.ExtractToMemory(i, content)) << entry.name;
    entries[entry.name] = content;
    if (entry.name == copyName) {
      EXPECT_EQ(zip::CalendarFromDosTime(entry.time), (zip::CalendarTime{2011, 6, 15, 10, 20, 30}));
    }
  }
  // The keys are the staging folder's own file names, still flattened. The subfolder and its file
  // are missing on purpose, while the empty file has an entry like the others.
  EXPECT_EQ(entries, (std::map<std::string, std::string>{
                         {copyName, SampleBytes(200000)},
                         {"Folder.dat", "C:\\Program Files\\Foo\r\n"},
                         {"Registry.reg", "REGEDIT4\r\n"},
                         {"empty%dir%file", ""},
                     }));
  EXPECT_EQ(std::set<std::string>(made->entries.begin(), made->entries.end()),
            (std::set<std::string>{copyName, "Folder.dat", "Registry.reg", "empty%dir%file"}));
  EXPECT_EQ(FileNames(staging_.substr(0, staging_.size() - 1)).size(), 4u)
      << "the staging folder is left as it was";
}

// An archive never replaces anything: a file, a folder or another writer's
// temporary of that name sends it to the next number, and two archives of
// one name and one second stay side by side.
TEST_F(BackupTest, ArchiveNamesNeverCollide) {
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  const std::string backups = Folder("backups");
  WriteBytes(backups + "\\20110615102030_Foo.bak", "an older archive");
  Folder("backups\\20110615102030-2_Foo.bak");
  // The plain name is taken by a file, -2 by a folder and -3 by a temporary. The first free number
  // is therefore 4, and the second archive of the same second gets 5.
  WriteBytes(backups + "\\20110615102030-3_Foo.bak.part", "another repair writing");

  std::vector<std::string> made;
  for (int i = 0; i < 2; ++i) {
    const std::optional<VerifiedArchive> archive =
        ArchiveBackupFolder(staging_, backups, kStamp, "Foo");
    ASSERT_TRUE(archive.has_value());
    made.push_back(archive->path);
  }
  EXPECT_EQ(made, (std::vector<std::string>{backups + "\\20110615102030-4_Foo.bak",
                                            backups + "\\20110615102030-5_Foo.bak"}));
  EXPECT_EQ(ReadBytes(backups + "\\20110615102030_Foo.bak"), "an older archive");
  EXPECT_EQ(ReadBytes(backups + "\\20110615102030-3_Foo.bak.part"), "another repair writing");
  EXPECT_TRUE(IsFolder(backups + "\\20110615102030-2_Foo.bak"));
  for (const std::string& path : made) {
    zip::ZipReader reader;
    ASSERT_TRUE(reader.Open(path)) << path;
    EXPECT_EQ(reader.EntryCount(), 1u);
  }
}

TEST_F(BackupTest, ArchiveOfAFolderWithoutFilesIsNotWritten) {
  // Three cases without a file to pack: an empty folder, one with only a subfolder, and one that
  // does not exist. The check of root_ afterwards shows that neither an archive nor a ".part" file
  // was left.
  EXPECT_FALSE(ArchiveBackupFolder(staging_, root_, kStamp, "none"));
  ASSERT_TRUE(CreateDirectoryA((staging_ + "only a folder").c_str(), nullptr));
  EXPECT_FALSE(ArchiveBackupFolder(staging_, root_, kStamp, "none"));
  EXPECT_FALSE(ArchiveBackupFolder(root_ + "\\missing\\", root_, kStamp, "none"));
  EXPECT_EQ(FileNames(root_), std::set<std::string>{});
}

TEST_F(BackupTest, ArchiveLeavesOutACopyThatCannotBeRead) {
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "C%dir%locked.dll", "held");
  // Share mode 0 keeps the archiver from opening this copy. The handle stays open to the end of
  // the test, so the copy is still unreadable in the second attempt.
  const UniqueFile holder(CreateFileA((staging_ + "C%dir%locked.dll").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);

  const std::optional<VerifiedArchive> made =
      ArchiveBackupFolder(staging_, root_, kStamp, "partial");
  ASSERT_TRUE(made.has_value());
  // The entries say what is really in it: the items of the left-out copy
  // have no copy.
  EXPECT_EQ(made->entries, std::vector<std::string>{"Registry.reg"});
  zip::ZipReader reader;
  ASSERT_TRUE(reader.Open(made->path));
  ASSERT_EQ(reader.EntryCount(), 1u);
  EXPECT_EQ(reader.Entries()[0].name, "Registry.reg");
  // Releases the archive file before the next steps. The reader would otherwise hold it until the
  // end of the test.
  reader.Close();

  // With nothing readable left there is no archive at all.
  DeleteFileA((staging_ + "Registry.reg").c_str());
  EXPECT_FALSE(ArchiveBackupFolder(staging_, root_, kStamp, "none"));
  // Only the archive from the first attempt is there, so the failed one removed its temporary or
  // did not make one.
  EXPECT_EQ(FileNames(root_), std::set<std::string>{LastComponent(made->path)});
}

TEST_F(BackupTest, ArchiveThatCannotBeWrittenIsMissingAndTheStagingFolderStays) {
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "C%dir%a.dll", SampleBytes(1000));
  const std::string missing = root_ + "\\no such folder";
  // A missing backup root makes the call fail; it is not created here, unlike in
  // MakeStagingFolder. The staged copies must survive, as they are then the only backup there is.
  EXPECT_FALSE(ArchiveBackupFolder(staging_, missing, kStamp, "x"));
  EXPECT_FALSE(Exists(missing));
  EXPECT_EQ(ReadBytes(staging_ + "C%dir%a.dll"), SampleBytes(1000));
  EXPECT_EQ(ReadBytes(staging_ + "Registry.reg"), "REGEDIT4\r\n");
}

// ---- staging folder and archive names --------------------------------------

TEST_F(BackupTest, ThreatNamesNeverLeaveTheBackupRoot) {
  // Trailing dots and spaces go first, then leading dots become "_": ".." gives a single "_", but
  // "..\\..\\evil" gives "___.._evil". Separators, control characters and the others Windows
  // forbids each become "_". Device names get a "_" in front, judged by the part before the first
  // dot, so "CON.txt" is changed and "console" is not.
  const struct {
    std::string threat;
    std::string safe;
  } cases[] = {
      {"Normal Threat", "Normal Threat"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"...", "_"},
      {" . ", "_"},
      {"a\\b", "a_b"},
      {"C:x", "C_x"},
      {"C:\\Windows", "C__Windows"},
      {"\\\\server\\share", "__server_share"},
      {"a/../../b", "a_.._.._b"},
      {"..\\..\\evil", "___.._evil"},
      {".hidden", "_hidden"},
      {"con", "_con"},
      {"CON.txt", "_CON.txt"},
      {"nul .x", "_nul .x"},
      {"lpt1", "_lpt1"},
      {"Com9.log", "_Com9.log"},
      {"console", "console"},
      {"com10", "com10"},
      {"name.", "name"},
      {"name . ", "name"},
      {"a*b?c", "a_b_c"},
      {"<x>|\"y\"", "_x___y_"},
      {"tab\there\r\n", "tab_here__"},
      {std::string("nul\0byte", 8), "nul_byte"},
  };
  // The folder is not made here; the first MakeStagingFolder call has to create it.
  const std::string backups = root_ + "\\backups";
  const std::string stamp = "20101112131415_";
  for (const auto& c : cases) {
    SCOPED_TRACE("threat name \"" + c.threat + "\"");
    EXPECT_EQ(SafeThreatName(c.threat), c.safe);

    const std::optional<std::string> staging = MakeStagingFolder(backups, c.threat);
    ASSERT_TRUE(staging.has_value());
    EXPECT_EQ(staging->back(), '\\');
    EXPECT_TRUE(IsFolder(*staging));
    // FullPath resolves any ".." left in the name, so a path that climbs out would show a
    // different parent.
    EXPECT_TRUE(EqualsNoCase(ParentOf(FullPath(*staging)), FullPath(backups))) << *staging;
    EXPECT_EQ(LastComponent(FullPath(*staging)), c.safe);

    const std::string archive = ArchivePathFor(backups, stamp, c.threat);
    EXPECT_TRUE(EqualsNoCase(ParentOf(FullPath(archive)), FullPath(backups))) << archive;
    EXPECT_EQ(LastComponent(archive), stamp + c.safe + ".bak");
    // The name really is a file of the backup root.
    WriteBytes(*staging + "Registry.reg", "REGEDIT4\r\n");
    const std::optional<VerifiedArchive> made =
        ArchiveBackupFolder(*staging, backups, stamp, c.threat);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->path, archive);
    // Reads the folder's listing, so the archive has to be an entry there under exactly this name,
    // which a mere successful open would not prove.
    EXPECT_EQ(FileNames(backups).count(stamp + c.safe + ".bak"), 1u);
    // Several threat names share one safe name, "_" for instance. Without this the next of them
    // would get a number, and made->path would no longer equal archive.
    DeleteFileA(archive.c_str());

    // Removed for the same reason: a folder left over from this round would be in the way of the
    // next threat with the same safe name.
    EXPECT_EQ(DeleteStagingFolder(*staging), 1);
    EXPECT_FALSE(Exists(*staging));
    EXPECT_TRUE(IsFolder(backups));
  }
  EXPECT_TRUE(IsFolder(root_ + "\\stage")) << "nothing beside the backup root was touched";
}

TEST(BackupNames, LongThreatNamesAreCutToFitOneFileName) {
  const std::string safe = SafeThreatName(std::string(300, 'n'));
  EXPECT_EQ(safe, std::string(kMaxBackupNameBytes, 'n'));
  // Cut before trailing dots, which then go as well.
  EXPECT_EQ(SafeThreatName(std::string(kMaxBackupNameBytes - 2, 'n') + "...x"),
            std::string(kMaxBackupNameBytes - 2, 'n'));
  const std::string archive = ArchivePathFor("C:\\B", "20101112131415_", std::string(300, 'n'));
  EXPECT_EQ(archive, "C:\\B\\20101112131415_" + safe + ".bak");
  const std::string last =
      ArchivePathFor("C:\\B", "20101112131415_", std::string(300, 'n'), kMaxArchiveNumber);
  EXPECT_EQ(last,
            "C:\\B\\20101112131415-" + std::to_string(kMaxArchiveNumber) + "_" + safe + ".bak");
  // 255 is the usual limit for one file name. The longest case counts: highest number, full-length
  // threat name, and the ".part" that is added while writing.
  EXPECT_LE(LastComponent(last).size() + std::string_view(".part").size(), 255u);
}

TEST(BackupNames, ArchivePathJoinsTheRootOnce) {
  EXPECT_EQ(ArchivePathFor("C:\\Backup", "20101112131415_", "Foo"),
            "C:\\Backup\\20101112131415_Foo.bak");
  EXPECT_EQ(ArchivePathFor("C:\\Backup\\", "20101112131415_", "Foo"),
            "C:\\Backup\\20101112131415_Foo.bak");
  // The stamp is cleaned like the threat name, so a colon or backslash in it cannot add a path
  // level.
  EXPECT_EQ(ArchivePathFor("C:\\Backup", "2010:11\\", "Foo"), "C:\\Backup\\2010_11_Foo.bak");
  // The number goes in front of the stamp's closing underscore: "20101112131415_" with 2 becomes
  // "20101112131415-2_".
  EXPECT_EQ(ArchivePathFor("C:\\Backup", "20101112131415_", "Foo", 2),
            "C:\\Backup\\20101112131415-2_Foo.bak");
  // Without a root there is no path at all. Joining would have given "\\2010...", a file in the
  // root of the current drive.
  EXPECT_EQ(ArchivePathFor("", "20101112131415_", "Foo"), "");
}

TEST_F(BackupTest, StagingFolderIsMadeInsideTheBackupRootOnly) {
  EXPECT_FALSE(MakeStagingFolder("", "Foo").has_value());
  // Two levels are missing here, and only the last one may be created, so the call fails and
  // leaves nothing behind.
  EXPECT_FALSE(MakeStagingFolder(root_ + "\\missing\\deeper", "Foo").has_value());
  EXPECT_FALSE(Exists(root_ + "\\missing"));

  // The backup root itself is made (one level), with a trailing backslash or not.
  const std::optional<std::string> made = MakeStagingFolder(root_ + "\\new\\", "Foo");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, root_ + "\\new\\Foo\\");
  EXPECT_TRUE(IsFolder(*made));
}

TEST_F(BackupTest, StagingFolderTakesNoFolderOfSomebodyElse) {
  const std::string backups = Folder("backups");
  // A user's folder of the threat's name, with a file and a subfolder.
  const std::string users = Folder("backups\\Foo");
  // A file that no backup would have written marks the folder as somebody else's, so neither reuse
  // nor deletion may touch it.
  Plant("backups\\Foo\\mine.txt", "keep");
  // An empty folder is no leftover either, and neither is one with a subfolder.
  Folder("backups\\Foo_2");
  Folder("backups\\Foo_3");
  Folder("backups\\Foo_3\\sub");

  const std::optional<std::string> staging = MakeStagingFolder(backups, "Foo");
  ASSERT_TRUE(staging.has_value());
  // Foo, Foo_2 and Foo_3 are all taken, so the first free name is Foo_4.
  EXPECT_EQ(*staging, backups + "\\Foo_4\\");

  // The deletion makes its own check and does not trust that the path came from MakeStagingFolder.
  // It returns 0 and leaves the folder alone, with or without a trailing backslash; an empty path
  // and a drive root are refused too.
  EXPECT_EQ(DeleteStagingFolder(users + "\\"), 0);
  EXPECT_EQ(DeleteStagingFolder(backups + "\\Foo_3"), 0);
  EXPECT_EQ(ReadBytes(users + "\\mine.txt"), "keep");
  EXPECT_TRUE(IsFolder(backups + "\\Foo_3\\sub"));
  EXPECT_EQ(DeleteStagingFolder(""), 0);
  EXPECT_EQ(DeleteStagingFolder("C:\\"), 0);
  EXPECT_EQ(DeleteStagingFolder(*staging), 1);
  EXPECT_FALSE(Exists(*staging));
}

TEST_F(BackupTest, LeftoverStagingFolderIsReusedAndDeleted) {
  const std::string backups = Folder("backups");
  const std::string leftover = Folder("backups\\Foo") + "\\";
  WriteBytes(leftover + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(leftover + "C%dir%x.dll", "x");
  // The odd case is deliberate: file names on Windows ignore case, so this still counts as
  // Folder.dat. Together with Registry.reg and a flattened copy, the folder holds only what a
  // backup writes.
  WriteBytes(leftover + "folder.DAT", "C:\\x\r\n");

  const std::optional<std::string> staging = MakeStagingFolder(backups, "Foo");
  ASSERT_TRUE(staging.has_value());
  // The leftover folder itself is handed out again, not Foo_2, so interrupted repairs do not pile
  // up numbered folders.
  EXPECT_EQ(*staging, leftover);
  EXPECT_EQ(DeleteStagingFolder(*staging), 1);
  EXPECT_FALSE(Exists(leftover));
}

}  // namespace
}  // namespace vyr
