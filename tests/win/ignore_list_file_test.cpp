// The ignore list as a file of the user: where it lives, what a missing or
// unreadable one gives, and that a save makes its folders, replaces the old
// list whole and leaves no temporary file behind.
//
// Everything lies in a work folder of each test's own in the temporary
// folder; TearDown removes it.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_files.h"
#include "tools/host/host_error.h"
#include "tools/host/ignore_list.h"

namespace vyr::host {
namespace {

// Drives the ignore list through real files: findings built in memory are added, saved, loaded
// again and matched, and list texts written by hand are loaded to check the parsing. The fixture
// empties and makes a work folder before each test body, so no test sees another's files. The
// reading and writing helpers work in binary mode, which lets a test compare line ends and bytes
// above 0x7F exactly.
FindingCopy Finding(std::string name, std::vector<std::string> files,
                    std::vector<std::string> keys) {
  FindingCopy f;
  f.threatName = std::move(name);
  f.fileEvidence = std::move(files);
  f.registryEvidence = std::move(keys);
  return f;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of stopping the test.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the file is complete and
// free before the next call opens it.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class IgnoreListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs of the same test at the same time out of each other's folder.
    work_ = std::string(temp) + "vyr-ignore-" + info->name() + "-" +
            std::to_string(GetCurrentProcessId());
    // A stopped run may have left a folder of this name, and CreateDirectoryA fails on an existing
    // one.
    test::RemoveTree(work_);
    ASSERT_TRUE(CreateDirectoryA(work_.c_str(), nullptr));
  }
  void TearDown() override { test::RemoveTree(work_); }

  std::string work_;
};

TEST_F(IgnoreListFile, DefaultPathIsInTheApplicationDataFolder) {
  char folder[MAX_PATH];
  ASSERT_TRUE(
      SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)));
  EXPECT_EQ(IgnoreList::DefaultPath(), std::string(folder) + "\\Vyr\\ignore-list.txt");
}

TEST_F(IgnoreListFile, MissingFileOrFolderIsAnEmptyList) {
  for (const std::string& path : {work_ + "\\none.txt", work_ + "\\no-folder\\none.txt"}) {
    SCOPED_TRACE(path);
    // The planted text shows that Load clears the caller's vector even when there is no file to
    // read.
    std::vector<std::string> problems{"left over"};
    const IgnoreList list = IgnoreList::Load(path, &problems);
    EXPECT_TRUE(list.entries().empty());
    EXPECT_TRUE(list.fileMissing());
    EXPECT_TRUE(problems.empty());
  }
}

TEST_F(IgnoreListFile, UnreadableListThrowsNamingIt) {
  // A folder in the list's place cannot be read as a file.
  const std::string path = work_ + "\\ignore-list.txt";
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  try {
    IgnoreList::Load(path);
    FAIL() << "no HostError";
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST_F(IgnoreListFile, SaveMakesTheFoldersAndReadsBack) {
  const std::string path = work_ + "\\Vyr\\deeper\\ignore-list.txt";
  IgnoreList list;
  list.Add(Finding("Sample.Toolbar", {"c:\\t\\toolbar.dll"}, {"HKEY_CURRENT_USER\\Software\\T"}));
  // Equal to the finding before it, so it adds no entry: of the four Add calls, two leave one.
  list.Add(Finding("Sample.Toolbar", {"c:\\t\\toolbar.dll"}, {"HKEY_CURRENT_USER\\Software\\T"}));
  list.Add(Finding("Sample.Korean", {}, {"HKEY_CURRENT_USER\\Software\\\xB0\xA1"}));
  list.Add(Finding("Two\nLines", {}, {}));  // no line form: not added
  ASSERT_EQ(list.entries().size(), 2u);
  ASSERT_TRUE(list.Save(path)) << GetLastError();
  EXPECT_FALSE(Exists(path + ".tmp"));
  const std::string text = ReadAll(path);
  // The entry has no files, so its registry line follows the threat line directly, with CR LF ends
  // and the two high bytes unchanged.
  EXPECT_NE(text.find("threat Sample.Korean\r\nregistry HKEY_CURRENT_USER\\Software\\\xB0\xA1\r\n"),
            std::string::npos);

  std::vector<std::string> problems;
  const IgnoreList back = IgnoreList::Load(path, &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(back.fileMissing());
  ASSERT_EQ(back.entries().size(), 2u);
  EXPECT_TRUE(back.Ignores(
      Finding("Sample.Toolbar", {"c:\\t\\toolbar.dll"}, {"HKEY_CURRENT_USER\\Software\\T"})));
  // Name and file agree but the registry key is absent, and that is enough for the finding not to
  // be ignored.
  EXPECT_FALSE(back.Ignores(Finding("Sample.Toolbar", {"c:\\t\\toolbar.dll"}, {})));
}

TEST_F(IgnoreListFile, SaveReplacesTheOldListAndRemoveShrinksIt) {
  const std::string path = work_ + "\\ignore-list.txt";
  WriteAll(path, "threat Old\r\nfile a\r\n\r\nthreat Older\r\nfile b\r\n");
  IgnoreList list = IgnoreList::Load(path);
  ASSERT_EQ(list.entries().size(), 2u);
  // With two entries the valid indexes are 0 and 1, so 2 is refused and changes nothing; Remove(0)
  // then takes out "Old".
  EXPECT_FALSE(list.Remove(2));
  EXPECT_TRUE(list.Remove(0));
  ASSERT_TRUE(list.Save(path)) << GetLastError();
  const IgnoreList back = IgnoreList::Load(path);
  ASSERT_EQ(back.entries().size(), 1u);
  EXPECT_EQ(back.entries()[0].threatName, "Older");
}

TEST_F(IgnoreListFile, DamagedEntriesAreReportedAndTheRestKept) {
  const std::string path = work_ + "\\ignore-list.txt";
  WriteAll(path, "threat Bad\r\nfile a\r\nwhat is this\r\n\r\nthreat Good\r\nregistry k\r\n");
  std::vector<std::string> problems;
  const IgnoreList list = IgnoreList::Load(path, &problems);
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].threatName, "Good");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("line 3:", 0), 0u) << problems[0];
}

TEST_F(IgnoreListFile, FailedSaveLeavesTheOldListWhole) {
  IgnoreList list;
  list.Add(Finding("New", {"c:\\n"}, {}));
  // No folder can be made under a file.
  const std::string file = work_ + "\\a-file";
  WriteAll(file, "x");
  EXPECT_FALSE(list.Save(file + "\\Vyr\\ignore-list.txt"));
  EXPECT_EQ(ReadAll(file), "x");

  // The temporary file cannot be written: the old list stays as it was.
  const std::string path = work_ + "\\ignore-list.txt";
  const std::string old = "threat Old\r\nfile a\r\n";
  WriteAll(path, old);
  // This works only while Save writes to the list's path plus ".tmp"; under another temporary name
  // the save would succeed and the test would fail.
  ASSERT_TRUE(CreateDirectoryA((path + ".tmp").c_str(), nullptr));
  EXPECT_FALSE(list.Save(path));
  EXPECT_EQ(ReadAll(path), old);
}

}  // namespace
}  // namespace vyr::host
