// The file-system probes against real files planted in the Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/file_hash_probe.h"
#include "engine/probes/folder_mask_probe.h"
#include "engine/probes/hosts_entry_probe.h"
#include "engine/probes/hosts_text.h"
#include "engine/probes/internet_shortcut_probe.h"
#include "engine/probes/path_probe.h"
#include "engine/probes/shell_folder.h"
#include "test_files.h"

namespace vyr {
namespace {

// The default content of MakeFile is "abc", so a file planted without explicit content has this
// digest and satisfies the file-hash probe.
constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5 of "abc"

// Copies char by char with no code-page conversion, so the result is right only for ASCII paths.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Removes a tree that may be deeper than the ANSI calls reach. Links are
// removed themselves, never followed.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // Without this the recursion would enter the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      // DeleteFileW refuses a read-only file, so the attributes are cleared first. The tests below
      // still use the attributes the search returned, which this call does not alter.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Only a real folder is entered. A folder that is a reparse point takes the other branch, so
      // the contents of its target stay untouched.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(full);
      } else if (!DeleteFileW(full.c_str())) {
        // Reached when DeleteFileW fails, as it does for a link to a folder, which has to be
        // removed as a folder.
        RemoveDirectoryW(full.c_str());
      }
    } while (FindNextFileW(find, &data));
    // The search handle is closed before the folder is removed, because an open one can hold the
    // folder in place.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// A comparable copy of the item fields the tests check, so that whole lists, order included, can
// be compared in one expectation.
struct ItemView {
  int32_t kind;
  std::string entryKey;
  std::string path;
  bool operator==(const ItemView&) const = default;
};

// Found by GoogleTest when an expectation fails, so that the message shows the fields rather than
// raw bytes.
std::ostream& operator<<(std::ostream& os, const ItemView& v) {
  return os << "{" << v.kind << ", '" << v.entryKey << "', '" << v.path << "'}";
}

// Gives each test its own folder, a Finding for the probes to fill and a baseline for the engine's
// counters. A test plants files, calls probes on *finding_, then compares the returned text, the
// recorded items and the two counter deltas. NewCase starts the next row within a test, but
// planted files and the hosts table stay as they are.
class FsProbesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = platform::TempDirectory() + "vyr_fs_" + name;
    RemoveTree(L"\\\\?\\" + Widen(root_));
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    NewCase();
  }
  // The order matters: the finding is released while the engine state it was filled under still
  // stands, and the links go before RemoveTree meets them.
  void TearDown() override {
    finding_.reset();
    // Wine's own calls cannot remove a link to a folder.
    links_.RemoveAll();
    RemoveTree(L"\\\\?\\" + Widen(root_));
    ResetState();
  }

  // A fresh Finding and empty seen sets, for the next row of a table.
  void NewCase() {
    Engine().seen.Clear();
    finding_ = NewFinding("Threat");
    // The engine's counters are not set back to zero. Their present values become the baseline, so
    // the deltas count only what happens after this call.
    scan0_ = Engine().scanCounter;
    evidence0_ = Engine().evidenceCounter;
  }
  int ScanDelta() const { return Engine().scanCounter - scan0_; }
  int EvidenceDelta() const { return Engine().evidenceCounter - evidence0_; }

  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

  std::string MakeDir(const std::string& relative) {
    const std::string p = Path(relative);
    // CreateDirectoryA makes one level only, so the parent must have been made before. The path is
    // returned even when the expectation fails.
    EXPECT_TRUE(CreateDirectoryA(p.c_str(), nullptr)) << p;
    return p;
  }

  // Made through the Windows calls so that the attributes are set as far as
  // the platform allows (Wine reports every file as archived, and every name
  // beginning with "." as hidden).
  std::string MakeFile(const std::string& relative, const std::string& content = "abc",
                       DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
    const std::string p = Path(relative);
    // CREATE_ALWAYS replaces an existing file of that name. The file is opened without sharing, so
    // it must be closed before a probe can read it.
    HANDLE file = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << p;
    DWORD written = 0;
    if (!content.empty()) {
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    }
    CloseHandle(file);
    // Windows marks a newly created file as archived, so the wanted attributes can only be set
    // after creation. This is what lets FILE_ATTRIBUTE_NORMAL clear the archive bit there.
    EXPECT_TRUE(SetFileAttributesA(p.c_str(), attributes)) << p;
    return p;
  }

  // The caller chooses the extension, and one test stores a shortcut under an .exe name to check
  // where its item is placed.
  std::string MakeShortcut(const std::string& relative, const std::string& url) {
    return MakeFile(relative, "[InternetShortcut]\r\nURL=" + url + "\r\n");
  }

  // Keeps the order of the finding's list, since many tests check placement, and checks along the
  // way that each item carries its finding's owner.
  std::vector<ItemView> Files() const {
    std::vector<ItemView> out;
    for (const auto& item : finding_->fileItems) {
      EXPECT_EQ(item->owner, finding_->Owner()) << item->path;
      out.push_back({item->kind, item->entryKey, item->path});
    }
    return out;
  }
  std::vector<std::string> Folders() const {
    std::vector<std::string> out;
    for (const auto& item : finding_->folderItems) {
      EXPECT_EQ(item->owner, finding_->Owner()) << item->path;
      out.push_back(item->path);
    }
    return out;
  }
  // The item expected for a plain file. Its entry key is empty, unlike that of a hosts entry.
  static ItemView File(const std::string& path) { return {kFileOfThreat, "", path}; }

  // A Unix symbolic link at `link` (a Windows path) to `target` (a Unix path).
  bool MakeUnixLink(const std::string& target, const std::string& link) {
    // Returns false where no such link can be made, leaving the test to skip. Going through links_
    // is what lets TearDown remove the link again.
    return links_.Make(target, link);
  }

  std::string root_;
  // NewCase replaces the object, so a reference or pointer into the old finding must not be kept
  // across that call.
  std::unique_ptr<Finding> finding_;
  int scan0_ = 0;
  int evidence0_ = 0;
  test::UnixLinks links_;
};

// Strict about the format the probes return: "a\r\nb\r\n" gives {"a", "b"} and an empty text gives
// no lines, but a last line without CR LF fails the test and is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end in CR LF: " << text;
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST_F(FsProbesTest, ShellFolderTest) {
  const std::string folder = MakeDir("folder");
  const std::string file = MakeFile("file.txt");
  EXPECT_TRUE(IsShellFolder(folder));
  EXPECT_FALSE(IsShellFolder(file));
  EXPECT_FALSE(IsShellFolder(Path("missing")));
  EXPECT_FALSE(IsShellFolder(""));
  // The 300-character name makes the path longer than the ANSI calls accept. The answer must be a
  // plain "no".
  EXPECT_FALSE(IsShellFolder(folder + "\\" + std::string(300, 'x')));
}

TEST_F(FsProbesTest, InternetShortcutMatchesTheUrlLetterCaseAside) {
  struct Case {
    const char* stored;
    std::string url;
    bool match;
  };
  const std::string longUrl = "http://e.com/" + std::string(4095 - 13, 'q');
  const Case cases[] = {
      {"http://Example.COM/Path", "HTTP://example.com/path", true},
      {"http://example.com/", "http://example.com", false},
      {"http://example.com", "http://example.com/", false},
      {"http://example.com", "http://example.co", false},
      // The value fills the 4096-byte buffer with its NUL: still readable.
      {longUrl.c_str(), longUrl, true},
      // One character more does not fit: unreadable, so no match.
      {nullptr, longUrl + "q", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    NewCase();
    // A null `stored` means that the file holds the wanted URL itself. The overlong row needs
    // this, since a pointer into the temporary longUrl + "q" would dangle once the table is built.
    const std::string url = c.stored ? c.stored : c.url;
    const std::string path = MakeShortcut("link" + std::to_string(n++) + ".url", url);
    const std::string result = ProbeInternetShortcut(*finding_, path, c.url);
    // The reported line shows the URL in lower case, not as the file spells it. The wanted
    // spelling can serve here because a match differs from the stored one in letter case at most.
    const std::string line = path + " \"" + ToLower(c.url) + "\"";
    EXPECT_EQ(result, c.match ? line + "\r\n" : "") << c.url;
    EXPECT_EQ(Files(), c.match ? std::vector{File(path)} : std::vector<ItemView>{}) << c.url;
    // An attempt counts as a scan whether or not it matches; evidence is counted only for a
    // recorded item.
    EXPECT_EQ(ScanDelta(), 1) << c.url;
    EXPECT_EQ(EvidenceDelta(), c.match ? 1 : 0) << c.url;
  }
}

TEST_F(FsProbesTest, InternetShortcutWithoutAUrlOrFileRecordsNothing) {
  const std::string noUrl = MakeFile("nourl.url", "[InternetShortcut]\r\nIconIndex=1\r\n");
  const std::string otherSection = MakeFile("other.url", "[Other]\r\nURL=http://a.com\r\n");
  for (const std::string& path : {noUrl, otherSection, Path("missing.url")}) {
    NewCase();
    EXPECT_EQ(ProbeInternetShortcut(*finding_, path, "http://a.com"), "") << path;
    // A missing URL value must not be taken as equal to an empty wanted URL.
    EXPECT_EQ(ProbeInternetShortcut(*finding_, path, ""), "") << path;
    EXPECT_TRUE(finding_->fileItems.empty()) << path;
    // Both calls above count, even for the missing file.
    EXPECT_EQ(ScanDelta(), 2) << path;
    EXPECT_EQ(EvidenceDelta(), 0) << path;
  }
}

TEST_F(FsProbesTest, InternetShortcutIsAppendedAndRecordedOnce) {
  const std::string first = MakeFile("first.txt");
  // The .exe name is deliberate: the path probe would put such a file at the front of the list,
  // while the shortcut probe must append it.
  const std::string link = MakeShortcut("named.exe", "http://a.com");
  ProbePath(*finding_, 0, first);
  EXPECT_EQ(ProbeInternetShortcut(*finding_, link, "http://a.com"), link + " \"http://a.com\"\r\n");
  // Met again (by another record): no second item or line.
  EXPECT_EQ(ProbeInternetShortcut(*finding_, link, "HTTP://A.COM"), "");
  // The link stays behind first.txt. The second meeting still counted as a scan, which makes three
  // scans but only two pieces of evidence.
  EXPECT_EQ(Files(), (std::vector{File(first), File(link)}));
  EXPECT_EQ(ScanDelta(), 3);
  EXPECT_EQ(EvidenceDelta(), 2);
}

TEST_F(FsProbesTest, InternetShortcutWithARelativePathReadsTheFileThatWasFound) {
  MakeShortcut("relative.url", "http://a.com");
  char previous[MAX_PATH];
  // The current directory belongs to the whole process. It is saved here and restored right after
  // the probe, since later tests would inherit the change and TearDown could not remove a folder
  // still in use as the current one.
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
  const std::string result = ProbeInternetShortcut(*finding_, "relative.url", "http://a.com");
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(result, "relative.url \"http://a.com\"\r\n");
  // The path is recorded as it was given, not expanded to a full one.
  EXPECT_EQ(Files(), std::vector{File("relative.url")});
}

TEST_F(FsProbesTest, HostsEntryMatchesByEqualityOrContainment) {
  // The content plays no part in matching. The probe compares against Engine().hostsTable, and the
  // file only has to exist, as the next test shows.
  const std::string hosts = MakeFile("hosts", "# planted\r\n");
  // An entry as the table loads it from "address name name ...".
  auto entry = [](std::string address, std::vector<std::string> names) {
    HostsEntry e;
    e.address = address;
    // The names are joined without a separator, so {"a", "b"} and {"ab"} both give the host text
    // "ab". Several rows below depend on that ambiguity.
    for (const std::string& name : names) e.hostText += name;
    e.key = address + e.hostText;
    // Moved last, because the loop above still reads the names.
    e.names = std::move(names);
    return e;
  };
  struct Case {
    const char* name;
    std::vector<HostsEntry> table;
    std::string address;
    std::string hostText;
    // One item per matching entry: the address=host part of its line and its
    // entry key. None: no match.
    std::vector<std::pair<std::string, std::string>> items;
  };
  // Without the marker the whole host text must be equal, letter case aside. With "$SF$:" and some
  // text after it, containment is enough; the address must be equal either way. The entry key
  // lists the address and name pairs the match touches: "exampletrack" in
  // "localhostads.exampletracker.example" starts in the second name and ends in the third, so it
  // names those two and leaves out localhost.
  const Case cases[] = {
      {"equal",
       {entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "Ads.Example.COM",
       {{"127.0.0.1=ads.example.com", "127.0.0.1\tads.example.com"}}},
      {"address differs",
       {entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.2",
       "ads.example.com",
       {}},
      {"equality is not containment",
       {entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "example",
       {}},
      {"containment",
       {entry("10.0.0.1", {"x.com"}), entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "$SF$:EXAMPLE",
       {{"127.0.0.1=ads.example.com", "127.0.0.1\tads.example.com"}}},
      {"containment needs the address",
       {entry("10.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "$SF$:example",
       {}},
      {"bare marker is literal",
       {entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "$SF$:",
       {}},
      {"bare marker equals itself",
       {entry("127.0.0.1", {"$sf$:"})},
       "127.0.0.1",
       "$SF$:",
       {{"127.0.0.1=$sf$:", "127.0.0.1\t$sf$:"}}},
      {"two equal entries",
       {entry("127.0.0.1", {"ads.example.com"}), entry("127.0.0.1", {"ads.example.com"})},
       "127.0.0.1",
       "ads.example.com",
       {{"127.0.0.1=ads.example.com", "127.0.0.1\tads.example.com"}}},
      {"two containing entries",
       {entry("127.0.0.1", {"a.example.com"}), entry("127.0.0.1", {"b.example.com"})},
       "127.0.0.1",
       "$SF$:example",
       {{"127.0.0.1=a.example.com", "127.0.0.1\ta.example.com"},
        {"127.0.0.1=b.example.com", "127.0.0.1\tb.example.com"}}},
      {"one name of several, by containment: the item names that name",
       {entry("127.0.0.1", {"localhost", "ads.example", "tracker.example"})},
       "127.0.0.1",
       "$SF$:ads.",
       {{"127.0.0.1=localhostads.exampletracker.example", "127.0.0.1\tads.example"}}},
      {"a fragment across two names names both",
       {entry("127.0.0.1", {"localhost", "ads.example", "tracker.example"})},
       "127.0.0.1",
       "$SF$:exampletrack",
       {{"127.0.0.1=localhostads.exampletracker.example",
         "127.0.0.1\tads.example 127.0.0.1\ttracker.example"}}},
      {"names run together, as the database wrote them: all of them",
       {entry("127.0.0.1", {"localhost", "ads.example"})},
       "127.0.0.1",
       "localhostads.example",
       {{"127.0.0.1=localhostads.example", "127.0.0.1\tlocalhost 127.0.0.1\tads.example"}}},
      {"entries shown alike share one item, which names the pairs of both",
       {entry("127.0.0.1", {"a", "b"}), entry("127.0.0.1", {"ab"}), entry("127.0.0.1", {"a", "b"})},
       "127.0.0.1",
       "ab",
       {{"127.0.0.1=ab", "127.0.0.1\ta 127.0.0.1\tb 127.0.0.1\tab"}}},
      // The table keeps no comment in the host text (hosts::HostText), so a
      // text found only there is no match at all.
      {"a match in the comment alone finds nothing",
       [] {
         // The result is dereferenced below without a check, so this line has to parse.
         const auto line = hosts::ParseAddressLine("127.0.0.1 localhost # ads.example");
         HostsEntry e;
         e.address = "127.0.0.1";
         e.names = {"localhost"};
         e.hostText = hosts::HostText(*line);
         // Built in the same way as in the `entry` helper, so this row differs from the others
         // only in where its host text comes from.
         e.key = e.address + e.hostText;
         return std::vector<HostsEntry>{e};
       }(),
       "127.0.0.1",
       "$SF$:ads.example",
       {}},
      {"empty table", {}, "127.0.0.1", "ads.example.com", {}},
  };
  for (const Case& c : cases) {
    NewCase();
    // NewCase does not touch the hosts table, so each row must set its own, the empty one
    // included.
    Engine().hostsTable = c.table;
    const std::string result = ProbeHostsEntry(*finding_, hosts, c.address, c.hostText);
    std::string lines;
    std::vector<ItemView> items;
    // The items of a row share the hosts file's path and are told apart by entry key alone, with
    // one line of text for each.
    for (const auto& [shown, key] : c.items) {
      lines += hosts + " \"" + shown + "\"\r\n";
      items.push_back({kHostsEntry, key, hosts});
    }
    EXPECT_EQ(result, lines) << c.name;
    EXPECT_EQ(Files(), items) << c.name;
    EXPECT_EQ(ScanDelta(), 1) << c.name;
    // Evidence follows the items, not the table: two equal entries give one item and count once.
    EXPECT_EQ(EvidenceDelta(), static_cast<int>(c.items.size())) << c.name;
  }
}

TEST_F(FsProbesTest, HostsEntryNeedsTheHostsFile) {
  Engine().hostsTable = {
      {0, "127.0.0.1", "ads.example.com", "127.0.0.1\tads.example.com", {"ads.example.com"}, {}}};
  // The table entry would match, so the absent file is the only reason for the empty result. The
  // attempt still counts as a scan.
  EXPECT_EQ(ProbeHostsEntry(*finding_, Path("hosts"), "127.0.0.1", "ads.example.com"), "");
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(ScanDelta(), 1);
}

TEST_F(FsProbesTest, FileHashComparesTheDigestLetterCaseAside) {
  struct Case {
    std::string digest;
    bool match;
  };
  // The digest with an extra "0" shows that the whole text is compared, not just a prefix, and the
  // empty digest must match nothing.
  const Case cases[] = {
      {kAbcMd5, true},
      {ToLower(kAbcMd5), true},
      {"900150983CD24FB0D6963F7D28E17F73", false},
      {std::string(kAbcMd5) + "0", false},
      {"", false},
  };
  const std::string file = MakeFile("sample.bin");
  for (const Case& c : cases) {
    // The rows share one file. Without clearing the seen sets, the second matching row would be
    // passed over as already found.
    NewCase();
    EXPECT_EQ(ProbeFileHash(*finding_, file, c.digest), c.match ? file + "\r\n" : "") << c.digest;
    EXPECT_EQ(Files(), c.match ? std::vector{File(file)} : std::vector<ItemView>{}) << c.digest;
    EXPECT_EQ(ScanDelta(), 1) << c.digest;
    EXPECT_EQ(EvidenceDelta(), c.match ? 1 : 0) << c.digest;
  }
  NewCase();
  EXPECT_EQ(ProbeFileHash(*finding_, Path("missing.bin"), kAbcMd5), "");
  EXPECT_EQ(ProbeFileHash(*finding_, root_, kAbcMd5), "");  // a folder has no digest
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(ScanDelta(), 2);
}

TEST_F(FsProbesTest, PathWithoutWalkRecordsThePathItself) {
  const std::string folder = MakeDir("folder");
  // Planted to show that mode 0 does not descend: this file must not appear in the result for its
  // folder.
  MakeFile("folder\\inside.txt");
  const std::string file = MakeFile("file.txt");
  struct Case {
    std::string path;
    bool folder;
    bool exists;
  };
  const Case cases[] = {
      {folder, true, true},
      {file, false, true},
      {Path("missing"), false, false},
      {file + "\\" + std::string(300, 'x'), false, false},
  };
  for (const Case& c : cases) {
    NewCase();
    EXPECT_EQ(ProbePath(*finding_, 0, c.path), c.exists ? c.path + "\r\n" : "") << c.path;
    EXPECT_EQ(Folders(), c.folder ? std::vector{c.path} : std::vector<std::string>{}) << c.path;
    EXPECT_EQ(Files(), c.exists && !c.folder ? std::vector{File(c.path)} : std::vector<ItemView>{})
        << c.path;
    EXPECT_EQ(ScanDelta(), 1) << c.path;
    EXPECT_EQ(EvidenceDelta(), c.exists ? 1 : 0) << c.path;
  }
}

TEST_F(FsProbesTest, ExecutablesGoFirstOtherFilesToTheTail) {
  const std::string first = MakeFile("first.txt");
  const std::string run = MakeFile("run.EXE");
  const std::string lib = MakeFile("lib.dll");
  const std::string second = MakeFile("second.exe");
  for (const std::string& p : {first, run, lib, second}) ProbePath(*finding_, 0, p);
  // Step by step: {first}, then run.EXE goes in front, lib.dll goes to the end, and second.exe
  // goes in front of run.EXE. A later executable therefore precedes an earlier one, and a .dll
  // does not count as an executable.
  EXPECT_EQ(Files(), (std::vector{File(second), File(run), File(first), File(lib)}));

  // The file-hash and folder-mask probes place files by the same rule.
  NewCase();
  ProbeFileHash(*finding_, first, kAbcMd5);
  ProbeFileHash(*finding_, run, kAbcMd5);
  ProbeFolderMask(*finding_, root_, "*.dll");
  EXPECT_EQ(Files(), (std::vector{File(run), File(first), File(lib)}));
}

TEST_F(FsProbesTest, WalkRecordsTheTreeDepthFirst) {
  const std::string tree = MakeDir("tree");
  std::vector<std::string> files = {
      MakeFile("tree\\a.txt"),
      MakeFile("tree\\run.exe"),
      MakeFile("tree\\z.dll"),
      MakeFile("tree\\.dotfile", "abc", FILE_ATTRIBUTE_HIDDEN),
      MakeFile("tree\\plain.exe", "abc", FILE_ATTRIBUTE_NORMAL),
  };
  const std::string sub = MakeDir("tree\\sub");
  const std::string inner = MakeFile("tree\\sub\\inner.exe");
  files.push_back(inner);
  MakeDir("tree\\.dotdir");
  // Neither the dot folder nor its content may be reported, although .dotfile, a file with a
  // leading dot, is.
  MakeFile("tree\\.dotdir\\never.txt");

  const std::string result = ProbePath(*finding_, 1, tree);
  const std::vector<std::string> lines = Lines(result);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), tree);
  // The subfolder's contents follow its own line directly.
  const auto subLine = std::find(lines.begin(), lines.end(), sub);
  // These two must be ASSERTs, since the iterator after subLine is dereferenced next.
  ASSERT_NE(subLine, lines.end());
  ASSERT_NE(subLine + 1, lines.end());
  EXPECT_EQ(*(subLine + 1), inner);

  std::vector<std::string> expected = files;
  expected.push_back(tree);
  expected.push_back(sub);
  std::vector<std::string> got = lines;
  // The order in which a folder lists its entries is not fixed, so the full set is compared
  // sorted.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);

  EXPECT_EQ(Folders(), (std::vector{tree, sub}));
  // Whatever the listing order: executables in reverse order of finding, then
  // the other files in order of finding.
  std::vector<ItemView> placed;
  // Each executable goes to the front when it is found, so walking the lines backwards gives their
  // final order.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (EndsWithNoCase(*it, ".exe")) placed.push_back(File(*it));
  }
  for (const std::string& line : lines) {
    if (line != tree && line != sub && !EndsWithNoCase(line, ".exe")) placed.push_back(File(line));
  }
  EXPECT_EQ(Files(), placed);
  EXPECT_EQ(ScanDelta(), 2 + 6);  // two folders walked, six files listed
  // Two folders and six files are recorded, so here evidence equals the scan count.
  EXPECT_EQ(EvidenceDelta(), 8);
}

TEST_F(FsProbesTest, WalkOfAFileOrNothing) {
  const std::string file = MakeFile("file.txt");
  // A file has no tree to walk: it is recorded as the file it is.
  EXPECT_EQ(ProbePath(*finding_, 1, file), file + "\r\n");
  EXPECT_TRUE(Folders().empty());
  EXPECT_EQ(Files(), std::vector{File(file)});
  EXPECT_EQ(ScanDelta(), 1);

  NewCase();
  // A missing path still costs one scan in walk mode, as it does in mode 0.
  EXPECT_EQ(ProbePath(*finding_, 1, Path("missing")), "");
  EXPECT_TRUE(Folders().empty());
  EXPECT_EQ(ScanDelta(), 1);
  EXPECT_EQ(EvidenceDelta(), 0);
}

// Works on hand-made directory entries, without the fixture, because Wine cannot show a file whose
// archive bit is clear.
TEST(FsProbesMaskEntryTest, OnlyArchivedFilesWithoutLeadingDot) {
  struct Case {
    const char* name;
    DWORD attributes;
    bool taken;
  };
  // The archive bit is required, and hidden or read-only beside it do no harm. A directory, a
  // leading dot or an empty name rules the entry out even when the bit is set.
  const Case cases[] = {
      {"a.exe", FILE_ATTRIBUTE_ARCHIVE, true},
      {"a.exe", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, true},
      {"a.exe", FILE_ATTRIBUTE_NORMAL, false},
      {"a.exe", FILE_ATTRIBUTE_HIDDEN, false},
      {".a.exe", FILE_ATTRIBUTE_ARCHIVE, false},
      {"a.exe", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, false},
      {"..", FILE_ATTRIBUTE_DIRECTORY, false},
      {"", FILE_ATTRIBUTE_ARCHIVE, false},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = c.attributes;
    strcpy(entry.cFileName, c.name);
    EXPECT_EQ(MaskTakesEntry(entry), c.taken) << c.name << " " << c.attributes;
  }
}

TEST_F(FsProbesTest, FolderMaskPassesOverDotNamesAndFolders) {
  const std::string folder = MakeDir("masked");
  const std::string archived = MakeFile("masked\\a.exe");
  const std::string cleared = MakeFile("masked\\b.exe", "abc", FILE_ATTRIBUTE_NORMAL);
  const std::string dotted = MakeFile("masked\\.c.exe");
  MakeFile("masked\\e.txt");
  MakeDir("masked\\f.exe");
  // Wine keeps the archive attribute of every file; Windows clears it.
  const bool clearedIsArchived = GetFileAttributesA(cleared.c_str()) & FILE_ATTRIBUTE_ARCHIVE;

  std::vector<std::string> taken = {archived};
  if (clearedIsArchived) taken.push_back(cleared);
  std::vector<std::string> lines = Lines(ProbeFolderMask(*finding_, folder, "*.exe"));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, taken);
  EXPECT_EQ(Files().size(), taken.size());
  // This probe counts the entries it takes, not its calls, so the passed-over ones add nothing.
  EXPECT_EQ(ScanDelta(), static_cast<int>(taken.size()));
  EXPECT_EQ(EvidenceDelta(), static_cast<int>(taken.size()));

  // The walk takes what the mask passed over, and not the files already found.
  lines = Lines(ProbePath(*finding_, 1, folder));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> walked = {folder, dotted, Path("masked\\e.txt"), Path("masked\\f.exe")};
  if (!clearedIsArchived) walked.push_back(cleared);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(lines, walked);
  // The four are a.exe, b.exe, .c.exe and e.txt. The folder f.exe goes to the folder items in
  // spite of its name.
  EXPECT_EQ(Files().size(), 4u);  // each file once, whichever probe met it first

  NewCase();
  EXPECT_EQ(ProbeFolderMask(*finding_, Path("missing"), "*.*"), "");
  EXPECT_EQ(ProbeFolderMask(*finding_, folder, "none*.zzz"), "");
  EXPECT_EQ(ProbeFolderMask(*finding_, folder, ""), "");
  EXPECT_EQ(ProbeFolderMask(*finding_, folder + "\\" + std::string(300, 'x'), "*.*"), "");
  // With no entry taken the count stays at zero, unlike the path probe, which counts a missing
  // path once.
  EXPECT_EQ(ScanDelta(), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(FsProbesTest, AFileMetByTwoProbesIsOneItem) {
  const std::string file = MakeFile("twice.exe");
  const std::string other = MakeFile("other.txt");
  EXPECT_EQ(ProbePath(*finding_, 0, other), other + "\r\n");
  EXPECT_EQ(ProbeFileHash(*finding_, file, kAbcMd5), file + "\r\n");
  EXPECT_EQ(ProbePath(*finding_, 0, file), "");
  EXPECT_EQ(ProbeFolderMask(*finding_, root_, "twice.exe"), "");
  EXPECT_EQ(ProbePath(*finding_, 0, ToUpper(file)), "");  // seen sets ignore letter case
  EXPECT_EQ(Files(), (std::vector{File(file), File(other)}));
  // Each of the five calls counts one scan, including the three that met a known file; only the
  // first two recorded anything.
  EXPECT_EQ(ScanDelta(), 5);
  EXPECT_EQ(EvidenceDelta(), 2);
}

TEST_F(FsProbesTest, StopRequestedChangesNothing) {
  const std::string file = MakeShortcut("link.url", "http://a.com");
  const std::string hosts = MakeFile("hosts");
  Engine().hostsTable = {{0, "127.0.0.1", "a.com", "127.0.0.1\ta.com", {"a.com"}, {}}};
  const std::string tree = MakeDir("tree");
  MakeFile("tree\\x.exe");
  // The lambdas capture by reference, so each call uses the finding that NewCase has just made
  // rather than the one present here.
  const std::vector<std::function<std::string()>> probes = {
      [&] { return ProbeInternetShortcut(*finding_, file, "http://a.com"); },
      [&] { return ProbeHostsEntry(*finding_, hosts, "127.0.0.1", "a.com"); },
      [&] { return ProbeFileHash(*finding_, Path("tree\\x.exe"), kAbcMd5); },
      [&] { return ProbePath(*finding_, 0, file); },
      [&] { return ProbePath(*finding_, 1, tree); },
      [&] { return ProbeFolderMask(*finding_, tree, "*.*"); },
  };
  for (std::size_t i = 0; i < probes.size(); ++i) {
    NewCase();
    Engine().stopRequested = 1;
    EXPECT_EQ(probes[i](), "") << i;
    EXPECT_EQ(ScanDelta(), 0) << i;
    EXPECT_EQ(EvidenceDelta(), 0) << i;
    EXPECT_TRUE(Files().empty() && Folders().empty()) << i;
    // Nothing was offered to the seen sets either: the same probe now records.
    Engine().stopRequested = 0;
    // Also proves that the planted data matches for this probe, without which the empty result
    // above would mean nothing.
    EXPECT_NE(probes[i](), "") << i;
  }
}

TEST_F(FsProbesTest, WalkEndsAtTheLimitOfPathLength) {
  // A chain of folders far deeper than the 260-character paths of the calls.
  std::wstring deep = L"\\\\?\\" + Widen(root_);
  std::string ansi = root_;
  for (int i = 0; i < 40; ++i) {
    // Each level adds eight characters, from "\level00" to "\level39", so the 40 levels add 320 to
    // the root's length.
    deep += L"\\level" + std::to_wstring(i / 10) + std::to_wstring(i % 10);
    ansi += "\\level" + std::to_string(i / 10) + std::to_string(i % 10);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << i;
  }
  ASSERT_GT(ansi.size(), platform::kMaxPath + 100);

  const std::string result = ProbePath(*finding_, 1, root_);
  const std::vector<std::string> folders = Folders();
  // Guards against an empty pass: a walk that gave up at once would satisfy the length check
  // below.
  ASSERT_GT(folders.size(), 10u);
  for (const std::string& f : folders) EXPECT_LE(f.size(), platform::kMaxPath) << f;
  // Each folder has a single child, so the lines must equal the folder items in order, without
  // sorting.
  EXPECT_EQ(Lines(result), folders);
  EXPECT_TRUE(Files().empty());

  EXPECT_EQ(ProbePath(*finding_, 0, ansi), "");
  EXPECT_EQ(ProbeFileHash(*finding_, ansi, kAbcMd5), "");
  EXPECT_EQ(ProbeInternetShortcut(*finding_, ansi, "http://a.com"), "");
}

TEST_F(FsProbesTest, WalkDoesNotReenterAFolderThroughALink) {
  const std::string file = MakeFile("f.txt");
  const std::string sub = MakeDir("sub");
  // Two links back up: without a guard every level of the walk would list
  // the whole tree twice more until the paths grew too long.
  if (!MakeUnixLink("..", Path("sub\\up1")) || !MakeUnixLink("..", Path("sub\\up2"))) {
    GTEST_SKIP() << "no Unix symbolic links here";
  }
  MakeDir("sub\\real");
  ASSERT_TRUE(MakeUnixLink("real", Path("sub\\side")));  // a link sideways is entered

  const std::vector<std::string> lines = Lines(ProbePath(*finding_, 1, root_));
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  // The folder real appears under both of its names, so having met a folder before is not enough
  // to refuse it. The links up1 and up2, which lead back to a folder the walk is still inside, are
  // not listed at all.
  std::vector<std::string> expected = {root_, file, sub, Path("sub\\real"), Path("sub\\side")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // Four folders walked and one file listed; the two refused links are not counted.
  EXPECT_EQ(ScanDelta(), 5);
}

}  // namespace
}  // namespace vyr
