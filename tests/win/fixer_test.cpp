// fixer.exe against the Wine prefix: scripts written into the system
// directory under a name of each test's own, the program started as a real
// process with its output read through pipes of ours, and the files, folders
// and registry items the lines name checked afterwards. The start-up failure
// cannot be brought about in a real start, so it is tested in-process.
//
// Everything a test plants lies in a work folder of its own in the temporary
// folder and under HKCU\Software\VyrTest\<test>; TearDown removes it all.
// Files and folders are named by the exact lines the engine writes now,
// with the stamps of what the test planted, the temporary folder as their
// base.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/file_stamp.h"
#include "common/fix_script.h"
#include "common/scramble.h"
#include "common/win/code_page.h"
#include "common/win/exact_object.h"
#include "common/win/handles.h"
#include "common/win/view_access.h"
#include "fixer/fixer_main.h"
#include "fixer/run_fix_script.h"
#include "run_program.h"
#include "test_files.h"

namespace vyr {
namespace {

using win::UniqueFile;
using win::UniqueHandle;
using win::UniqueKey;

constexpr uint32_t kHkcu = 0x80000001u;
constexpr DWORD kRunTimeoutMs = 120000;

// ---- the script's lines ------------------------------------------------------

FixScriptOp Op(FixOpKind kind) {
  FixScriptOp op;
  op.kind = kind;
  op.root = kHkcu;
  return op;
}
// The lines of older engines, without a stamp.
FixScriptOp DeleteFileOp(std::string path) {
  FixScriptOp op = Op(FixOpKind::kDeleteFile);
  op.path = std::move(path);
  return op;
}
FixScriptOp DeleteFolderOp(std::string path) {
  FixScriptOp op = Op(FixOpKind::kDeleteFolder);
  op.path = std::move(path);
  return op;
}
// The object at `path` exactly as it stands now: its stamp, its base the
// first `base` characters.
FixScriptOp ExactOp(FixOpKind kind, const std::wstring& path, std::size_t base,
                    const FileStamp& stamp) {
  FixScriptOp op;
  op.kind = kind;
  op.path = win::Narrow(path, CP_UTF8);
  op.baseLength = static_cast<uint32_t>(base);
  op.stamp = stamp;
  return op;
}

FixScriptOp DeleteKeyOp(std::string key) {
  FixScriptOp op = Op(FixOpKind::kDeleteKey);
  op.keyPath = std::move(key);
  return op;
}
FixScriptOp DeleteValueOp(std::string key, std::string name) {
  FixScriptOp op = Op(FixOpKind::kDeleteValue);
  op.keyPath = std::move(key);
  op.valueName = std::move(name);
  return op;
}
FixScriptOp RestoreOp(std::string key, std::string name, std::string data) {
  FixScriptOp op = Op(FixOpKind::kRestoreValue);
  op.keyPath = std::move(key);
  op.valueName = std::move(name);
  op.data = std::move(data);
  return op;
}

// The line the engine writes for `op`.
std::string Line(const FixScriptOp& op) {
  const std::optional<std::string> line = FormatFixScriptLine(op);
  EXPECT_TRUE(line) << "no line for " << op.path << op.keyPath;
  return line.value_or("");
}
// A line from a payload of our own, for the forms the engine never writes.
std::string RawLine(std::string_view payload) {
  return ScrambleText(payload, PadMode::kDel) + "\r\n";
}

// ---- the machine -------------------------------------------------------------

std::string SystemDirectory() {
  char buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

std::string FixerPath() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  const std::string self(buffer, length);
  return self.substr(0, self.find_last_of('\\')) + "\\fixer.exe";
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// The stamp of what stands at `path` (a link itself, not what it names);
// nothing when it cannot be opened.
FileStamp StampAt(const std::wstring& path) {
  const UniqueFile file(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  EXPECT_TRUE(file) << win::Narrow(path, CP_UTF8);
  return file ? win::StampOf(file.get()).value_or(FileStamp{}) : FileStamp{};
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  std::fclose(file);
  return bytes;
}

// The lines a child wrote, their line ends (CR LF in text mode) removed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ConsoleLines(const std::string& scriptName) {
  return {scriptName, "Engine is fixing adwares.", "It may take several minite. Please wait...",
          "Complete"};
}

using FixerRun = test::ProgramRun;

// fixer.exe with `args` in `currentFolder`, as a console would start it.
FixerRun RunFixer(const std::vector<std::string>& args, const std::string& currentFolder) {
  return test::RunProgram(FixerPath(), args, currentFolder, kRunTimeoutMs);
}

// ---- the registry ------------------------------------------------------------

struct Value {
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Value& v) {
  os << "type " << v.type << " [";
  for (const char c : v.data) os << ' ' << int(static_cast<unsigned char>(c));
  return os << " ]";
}

std::string Dword(DWORD v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// A string value as planted: with its terminating zero.
std::string Sz(std::string_view text) {
  return std::string(text) + '\0';
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  const LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r != ERROR_FILE_NOT_FOUND;  // a locked key is there too
}

// The value as stored; REG_SZ data without what follows its first NUL, since
// Wine adds a terminator to a string written without one.
std::optional<Value> ReadValue(const std::string& path, const std::string& name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const UniqueKey key(opened);
  const char* valueName = name.empty() ? nullptr : name.c_str();
  Value v;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), valueName, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  v.data.resize(size);
  if (RegQueryValueExA(key.get(), valueName, nullptr, &v.type,
                       reinterpret_cast<BYTE*>(v.data.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  v.data.resize(size);
  if (v.type == REG_SZ) v.data = v.data.substr(0, v.data.find('\0'));
  return v;
}

// A key's access list as the bytes of its DACL; nullopt when unreadable.
std::optional<std::string> ReadDacl(const std::string& path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const UniqueKey key(opened);
  DWORD size = 0;
  RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> descriptor(size);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (size == 0 ||
      RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(), &size) !=
          ERROR_SUCCESS ||
      !GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted))
    return std::nullopt;
  if (!present || acl == nullptr) return std::string("no list");
  return std::string(reinterpret_cast<const char*>(acl), acl->AclSize);
}

// Sets the key's DACL; a null list opens the key to everyone.
bool SetDacl(const std::string& path, PACL acl) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &opened) != ERROR_SUCCESS)
    return false;
  const UniqueKey key(opened);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
}

// An empty list: Wine then refuses everything but the owner's READ_CONTROL and
// WRITE_DAC, the deletion of the key included. The fixer's process token
// holds INTERACTIVE, so the list the fixer puts in place lets it through.
void Lock(const std::string& path) {
  ACL acl;
  ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
  ASSERT_TRUE(SetDacl(path, &acl)) << path;
}

// Everyone may read, nobody may write: a list unlike the default one.
void MakeReadOnly(const std::string& path) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(
      AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  std::vector<DWORD> buffer(16);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  const bool built = InitializeAcl(acl, buffer.size() * sizeof(DWORD), ACL_REVISION) &&
                     AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
  FreeSid(everyone);
  ASSERT_TRUE(built);
  ASSERT_TRUE(SetDacl(path, acl)) << path;
}

// Removes the key and everything below it, whatever access lists it has.
void ForceRemoveTree(const std::string& path) {
  SetDacl(path, nullptr);
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
    const UniqueKey key(opened);
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.emplace_back(name, length);
    }
    for (const std::string& sub : names) ForceRemoveTree(path + "\\" + sub);
  }
  SHDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
}

// ---- fixture -----------------------------------------------------------------

class FixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    scriptName_ = "vyrfixertest_" + test;
    const std::string system = SystemDirectory();
    scriptPath_ = system + "\\" + scriptName_ + ".dat";
    // Where a name with a folder part ("..\\name") would find a script.
    scriptAbove_ = system.substr(0, system.find_last_of('\\')) + "\\" + scriptName_ + ".dat";
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    ASSERT_GT(length, 0u);
    work_ = std::string(temp, length) + "VyrFixerTest_" + test;
    tempBase_ = length - 1;  // without its trailing backslash
    base_ = "Software\\VyrTest\\" + test;
    RemovePlanted();
    ASSERT_TRUE(CreateDirectoryA(work_.c_str(), nullptr)) << work_;
  }

  void TearDown() override { RemovePlanted(); }

  void RemovePlanted() {
    test::RemoveTree(scriptPath_);
    test::RemoveTree(scriptAbove_);
    test::RemoveTree(work_);
    ForceRemoveTree(base_);
  }

  std::string At(const std::string& name) const { return work_ + "\\" + name; }
  std::string Key(const std::string& sub) const { return base_ + "\\" + sub; }

  void MakeFile(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    ASSERT_TRUE(WriteBytes(path, "evil")) << path;
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
  }
  void MakeFolder(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
  }

  void MakeKey(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(key);
  }
  void SetValue(const std::string& path, const std::string& name, const Value& value) {
    MakeKey(path);
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &opened),
              ERROR_SUCCESS);
    const UniqueKey key(opened);
    ASSERT_EQ(RegSetValueExA(key.get(), name.empty() ? nullptr : name.c_str(), 0, value.type,
                             reinterpret_cast<const BYTE*>(value.data.data()),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS)
        << name;
  }

  void WriteScript(std::string_view bytes) {
    ASSERT_TRUE(WriteBytes(scriptPath_, bytes)) << scriptPath_;
  }
  void WriteScript(const std::vector<FixScriptOp>& ops) {
    std::string text;
    for (const FixScriptOp& op : ops) text += Line(op);
    WriteScript(text);
  }

  // Runs fixer.exe with the test's script name and checks what every run
  // that gets a name shows: the four lines, exit code 0, and on standard
  // error nothing but `report`, the lines of what the script left in place.
  void RunAndExpectCompletion(const std::vector<std::string>& extraArgs = {}) {
    RunAndExpectReport({}, extraArgs);
  }
  void RunAndExpectReport(const std::vector<std::string>& report,
                          const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args = {scriptName_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const FixerRun run = RunFixer(args, work_);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Lines(run.out), ConsoleLines(scriptName_));
    EXPECT_EQ(Lines(run.err), report);
  }

  // The exact lines of what stands at `path` now, based in the temporary
  // folder as the engine bases what it finds there.
  FixScriptOp ExactFile(const std::wstring& path) const {
    return ExactOp(FixOpKind::kDeleteExactFile, path, tempBase_, StampAt(path));
  }
  FixScriptOp ExactFolder(const std::wstring& path) const {
    return ExactOp(FixOpKind::kRemoveExactFolder, path, tempBase_, StampAt(path));
  }
  FixScriptOp ExactFile(const std::string& path) const { return ExactFile(Wide(path)); }
  FixScriptOp ExactFolder(const std::string& path) const { return ExactFolder(Wide(path)); }

  std::string scriptName_;
  std::string scriptPath_;
  std::string scriptAbove_;
  std::string work_;
  std::size_t tempBase_ = 0;
  std::string base_;
};

std::string LeftInPlace(const std::string& path, const std::string& reason) {
  return "left in place: " + path + " (" + reason + ")";
}
const std::string kOlder = "written by an older version: it cannot be checked against its backup";

// ---- line kinds --------------------------------------------------------------

TEST_F(FixerTest, RemovesExactFilesAndFoldersAndTheScript) {
  MakeFile(At("plain.exe"));
  MakeFile(At("protected.exe"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);
  MakeFile(At("kept.exe"));
  MakeFile(At("gone.exe"));
  MakeFolder(At("Tree"));
  MakeFolder(At("Tree\\Sub"));
  MakeFile(At("Tree\\a.dll"));
  MakeFile(At("Tree\\Sub\\b.dll"), FILE_ATTRIBUTE_READONLY);
  MakeFolder(At("KeptTree"));
  MakeFile(At("KeptTree\\c.dll"));
  // A folder's tree as the engine writes it: every entry before the folder
  // holding it.
  WriteScript({ExactFile(At("plain.exe")), ExactFile(At("protected.exe")),
               ExactFile(At("gone.exe")), ExactFile(At("Tree\\Sub\\b.dll")),
               ExactFolder(At("Tree\\Sub")), ExactFile(At("Tree\\a.dll")),
               ExactFolder(At("Tree"))});
  // Gone already: nothing to remove, nothing to say.
  ASSERT_TRUE(DeleteFileA(At("gone.exe").c_str()));

  // Arguments after the script name are ignored.
  RunAndExpectCompletion({"ignored", "too"});

  EXPECT_FALSE(PathExists(At("plain.exe")));
  EXPECT_FALSE(PathExists(At("protected.exe")));
  EXPECT_FALSE(PathExists(At("Tree")));
  EXPECT_TRUE(PathExists(At("kept.exe")));
  EXPECT_TRUE(PathExists(At("KeptTree\\c.dll")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// An exact line removes the object the backup holds and nothing else: what
// stands there now must carry the stamp, be reached without a link, be empty
// (a folder), and be no protected object. Everything else stays, with a
// line on standard error.
TEST_F(FixerTest, ExactLinesRemoveOnlyTheObjectOfTheirStamp) {
  struct Case {
    const char* what;
    std::wstring path;
    FixScriptOp op;
    bool removed;
    const char* reason;  // the report line's reason; null: none
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, const std::wstring& path, FixScriptOp op, bool removed,
                       const char* reason) {
    cases.push_back({what, path, std::move(op), removed, reason});
  };
  const std::wstring work = Wide(work_);

  MakeFile(At("match.exe"));
  add("the file of the stamp", Wide(At("match.exe")), ExactFile(At("match.exe")), true, nullptr);

  MakeFile(At("rewritten.exe"));
  FixScriptOp rewritten = ExactFile(At("rewritten.exe"));
  ASSERT_TRUE(WriteBytes(At("rewritten.exe"), "reinstalled, longer"));
  add("a file rewritten since", Wide(At("rewritten.exe")), rewritten, false,
      "it changed since its backup");

  MakeFile(At("replaced.exe"));
  MakeFile(At("other.exe"));
  FixScriptOp replaced = ExactFile(At("replaced.exe"));
  replaced.stamp = StampAt(Wide(At("other.exe")));  // another file's identity
  add("another file at the name", Wide(At("replaced.exe")), replaced, false,
      "it changed since its backup");

  MakeFolder(At("Empty"));
  add("the empty folder of the stamp", Wide(At("Empty")), ExactFolder(At("Empty")), true, nullptr);

  MakeFolder(At("Busy"));
  FixScriptOp busy = ExactFolder(At("Busy"));
  MakeFile(At("Busy\\user.doc"));  // came after the backup
  add("a folder with a file more", Wide(At("Busy")), busy, false, "the folder holds other files");

  MakeFolder(At("OtherFolder"));
  MakeFolder(At("Elsewhere"));
  FixScriptOp otherFolder = ExactFolder(At("OtherFolder"));
  otherFolder.stamp = StampAt(Wide(At("Elsewhere")));
  add("another folder at the name", Wide(At("OtherFolder")), otherFolder, false,
      "it changed since its backup");

  // A name outside the code page, beside the name the ANSI calls would
  // turn it into.
  MakeFolder(At("Names"));
  const std::wstring exactName = work + L"\\Names\\\u010Das.txt";
  const std::wstring lookalike = work + L"\\Names\\cas.txt";
  for (const std::wstring& name : {exactName, lookalike}) {
    const UniqueFile file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
  }
  add("a name outside the code page", exactName, ExactFile(exactName), true, nullptr);
  add("the look-alike beside it, not named", lookalike, FixScriptOp{}, false, nullptr);

  // The system's own objects, however a line names them.
  wchar_t buffer[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(buffer, MAX_PATH);
  ASSERT_GT(systemLength, 0u);
  const std::wstring system(buffer, systemLength);
  const std::wstring kernel = system + L"\\kernel32.dll";
  add("a system library", kernel,
      ExactOp(FixOpKind::kDeleteExactFile, kernel, system.size(), StampAt(kernel)), false,
      "a protected system object");
  const std::wstring temp = work.substr(0, tempBase_);
  add("a well-known folder", temp, ExactOp(FixOpKind::kRemoveExactFolder, temp, 2, StampAt(temp)),
      false, "a protected system object");
  const std::wstring profiles = temp.substr(0, temp.rfind(L'\\', temp.rfind(L'\\') - 1));
  add("a folder above a well-known folder", profiles,
      ExactOp(FixOpKind::kRemoveExactFolder, profiles, 2, StampAt(profiles)), false,
      "a protected system object");

  std::vector<FixScriptOp> ops;
  std::vector<std::string> report;
  for (const Case& c : cases) {
    if (c.op.path.empty()) continue;  // only looked at afterwards
    ops.push_back(c.op);
    if (c.reason) report.push_back(LeftInPlace(c.op.path, c.reason));
  }
  WriteScript(ops);

  RunAndExpectReport(report);

  for (const Case& c : cases) {
    EXPECT_EQ(PathExists(c.path), !c.removed) << c.what;
  }
  EXPECT_FALSE(PathExists(scriptPath_));
  test::RemoveTreeLong(L"\\\\?\\" + exactName);
}

// Lines of older engines name a path without a stamp: what stands there
// cannot be checked against the backup, so it stays, with a line each.
TEST_F(FixerTest, LinesWithoutAStampLeaveTheirObjects) {
  MakeFile(At("old.exe"));
  MakeFolder(At("OldTree"));
  MakeFile(At("OldTree\\a.dll"));
  WriteScript({DeleteFileOp(At("old.exe")), DeleteFolderOp(At("OldTree")),
               DeleteFileOp(At("missing.exe"))});

  RunAndExpectReport({LeftInPlace(At("old.exe"), kOlder), LeftInPlace(At("OldTree"), kOlder),
                      LeftInPlace(At("missing.exe"), kOlder)});

  EXPECT_TRUE(PathExists(At("old.exe")));
  EXPECT_TRUE(PathExists(At("OldTree\\a.dll")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// A link met on the way is never followed: neither a folder holding a link
// to a folder or a file, nor a file that is a link, nor a file behind a
// linked folder is removed, and what they point to stays.
TEST_F(FixerTest, LeavesLinksAndWhatTheyPointToAlone) {
  MakeFolder(At("Outside"));
  MakeFile(At("Outside\\precious.txt"));
  MakeFolder(At("DirLink"));
  MakeFolder(At("FileLink"));
  test::UnixLinks links;
  ASSERT_TRUE(links.Make(At("Outside"), At("DirLink\\link")));
  ASSERT_TRUE(links.Make(At("Outside\\precious.txt"), At("FileLink\\link")));
  ASSERT_TRUE(links.Make(At("Outside\\precious.txt"), At("file.lnk")));
  // The stamps of what the links name, as a repair that followed them would
  // have recorded.
  const FileStamp precious = StampAt(Wide(At("Outside\\precious.txt")));
  FixScriptOp fileLink = ExactFile(At("file.lnk"));
  fileLink.stamp = precious;
  FixScriptOp behindLink = ExactFile(At("DirLink\\link\\precious.txt"));
  behindLink.stamp = precious;
  WriteScript({ExactFolder(At("DirLink")), ExactFolder(At("FileLink")), fileLink, behindLink});

  RunAndExpectReport(
      {LeftInPlace(At("DirLink"), "the folder holds other files"),
       LeftInPlace(At("FileLink"), "the folder holds other files"),
       LeftInPlace(At("file.lnk"), "it is reached through a link"),
       LeftInPlace(At("DirLink\\link\\precious.txt"), "it is reached through a link")});

  EXPECT_TRUE(PathExists(At("DirLink\\link")));
  EXPECT_TRUE(PathExists(At("FileLink\\link")));
  EXPECT_TRUE(PathExists(At("file.lnk")));
  EXPECT_EQ(ReadBytes(At("Outside\\precious.txt")), "evil");
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, DeletesKeyTrees) {
  SetValue(Key("Evil"), "Run", {REG_SZ, Sz("evil.exe")});
  SetValue(Key("Evil\\A\\B"), "", {REG_DWORD, Dword(1)});
  MakeKey(Key("Other"));
  // The key of a key deletion is used as written: "$" 0x03 "$" stays.
  MakeKey(Key("Lit$\x03$Key"));
  MakeKey(Key("Lit\x01Key"));
  MakeKey(Key("Sep\x01Key"));
  WriteScript({DeleteKeyOp(Key("Evil")), DeleteKeyOp(Key("Lit$\x03$Key")),
               DeleteKeyOp(Key("Sep\x01Key")), DeleteKeyOp(Key("Missing"))});

  RunAndExpectCompletion();

  EXPECT_FALSE(KeyExists(Key("Evil")));
  EXPECT_FALSE(KeyExists(Key("Lit$\x03$Key")));
  EXPECT_TRUE(KeyExists(Key("Lit\x01Key")));
  EXPECT_FALSE(KeyExists(Key("Sep\x01Key")));
  EXPECT_TRUE(KeyExists(Key("Other")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// A script, however it was written, never deletes a standard key: other
// programs' entries live in it.
TEST_F(FixerTest, LeavesStandardKeys) {
  const std::string runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  SetValue(runOnce, "VyrFixerTestOther", {REG_SZ, Sz("other.exe")});
  WriteScript({DeleteKeyOp(runOnce), DeleteKeyOp(runOnce + "\\"), DeleteKeyOp("Software")});

  RunAndExpectCompletion();

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, runOnce.c_str(), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const UniqueKey opened(key);
  EXPECT_EQ(RegQueryValueExA(key, "VyrFixerTestOther", nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  RegDeleteValueA(key, "VyrFixerTestOther");
  EXPECT_FALSE(PathExists(scriptPath_));
}

// A volatile registry link at HKCU\path to the key `target` names, removed
// itself at the end (a deletion through its name would hit the target).
class LinkKey {
 public:
  LinkKey(const std::string& path, const std::string& target) : path_(path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, target.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
      return;
    const std::optional<std::wstring> name = win::KeyObjectName(UniqueKey(opened).get());
    HKEY created = nullptr;
    if (!name || RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                 REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &created, nullptr) != ERROR_SUCCESS)
      return;
    const UniqueKey key(created);
    made_ = RegSetValueExW(key.get(), L"SymbolicLinkValue", 0, REG_LINK,
                           reinterpret_cast<const BYTE*>(name->data()),
                           static_cast<DWORD>(name->size() * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~LinkKey() {
    using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
    const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    HKEY opened = nullptr;
    if (deleteKey && RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), REG_OPTION_OPEN_LINK, DELETE,
                                   &opened) == ERROR_SUCCESS) {
      const UniqueKey key(opened);
      deleteKey(key.get());
    }
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

// A key reached through a registry link is another key: neither it, nor a
// value in it, nor a key below it is changed, and each line says so.
TEST_F(FixerTest, LeavesKeysReachedThroughARegistryLink) {
  SetValue(Key("Target"), "Evil", {REG_SZ, Sz("evil.exe")});
  SetValue(Key("Target"), "", {REG_SZ, Sz("default")});
  SetValue(Key("Target\\Child"), "Mark", {REG_DWORD, Dword(8)});
  {
    const LinkKey link(Key("Link"), Key("Target"));
    ASSERT_TRUE(link.made());
    ASSERT_EQ(ReadValue(Key("Link"), "Evil"), (Value{REG_SZ, "evil.exe"}));
    WriteScript({DeleteValueOp(Key("Link"), "Evil"), RestoreOp(Key("Link"), "", "clean"),
                 DeleteKeyOp(Key("Link\\Child")), DeleteKeyOp(Key("Link"))});

    RunAndExpectReport({
        LeftInPlace("HKCU\\" + Key("Link") + ", value Evil", "it is reached through a link"),
        LeftInPlace("HKCU\\" + Key("Link") + ", default value", "it is reached through a link"),
        LeftInPlace("HKCU\\" + Key("Link\\Child"), "it is reached through a link"),
        LeftInPlace("HKCU\\" + Key("Link"), "it is reached through a link"),
    });
  }
  EXPECT_EQ(ReadValue(Key("Target"), "Evil"), (Value{REG_SZ, "evil.exe"}));
  EXPECT_EQ(ReadValue(Key("Target"), ""), (Value{REG_SZ, "default"}));
  EXPECT_EQ(ReadValue(Key("Target\\Child"), "Mark"), (Value{REG_DWORD, Dword(8)}));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// A key tree that holds a registry link anywhere below it is left whole: its
// deletion would go through the link into the key it names.
TEST_F(FixerTest, LeavesAKeyTreeThatHoldsARegistryLink) {
  SetValue(Key("Other"), "Precious", {REG_SZ, Sz("other program")});
  SetValue(Key("Tree\\Sub"), "Own", {REG_SZ, Sz("threat")});
  {
    const LinkKey link(Key("Tree\\Sub\\Link"), Key("Other"));
    ASSERT_TRUE(link.made());
    WriteScript({DeleteKeyOp(Key("Tree"))});
    RunAndExpectReport({LeftInPlace("HKCU\\" + Key("Tree"), "it holds a link")});
    EXPECT_EQ(ReadValue(Key("Tree\\Sub"), "Own"), (Value{REG_SZ, "threat"}));
  }
  EXPECT_EQ(ReadValue(Key("Other"), "Precious"), (Value{REG_SZ, "other program"}));
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, DeletesAndRestoresValues) {
  struct Case {
    const char* what;
    std::optional<Value> planted;
    std::string name;
    std::optional<std::string> restore;  // nullopt: the value is deleted
    std::optional<Value> expected;       // nullopt: absent
  };
  const Value sz{REG_SZ, Sz("C:\\evil.exe")};
  const Value dword{REG_DWORD, Dword(99)};
  const Value expand{REG_EXPAND_SZ, Sz("%TEMP%\\evil.exe")};
  const Case cases[] = {
      {"delete named value", sz, "Evil", std::nullopt, std::nullopt},
      {"delete default value", sz, "", std::nullopt, std::nullopt},
      {"delete a value that is gone", std::nullopt, "Evil", std::nullopt, std::nullopt},
      {"delete value with separator and escape bytes in its name", sz, "E\x01v\x03il$",
       std::nullopt, std::nullopt},
      {"restore string", sz, "Evil", "C:\\clean.exe", Value{REG_SZ, "C:\\clean.exe"}},
      {"restore string to empty", sz, "Evil", "$VYR_NULL$", Value{REG_SZ, ""}},
      {"restore default value", sz, "", "C:\\clean.exe", Value{REG_SZ, "C:\\clean.exe"}},
      {"restore dword stops at a letter", dword, "Evil", "12a", Value{REG_DWORD, Dword(12)}},
      {"restore dword to empty is 0", dword, "Evil", "$VYR_NULL$", Value{REG_DWORD, Dword(0)}},
      {"restore binary takes the raw characters, separator included", Value{REG_BINARY, "\xde"},
       "Evil", "AB\x01z\x03", Value{REG_BINARY, "AB\x01z\x03"}},
      {"restore value with separator bytes in its name", sz, "E\x01vil", "clean",
       Value{REG_SZ, "clean"}},
      {"restore expandable string leaves it", expand, "Evil", "C:\\clean.exe",
       Value{REG_EXPAND_SZ, "%TEMP%\\evil.exe" + std::string(1, '\0')}},
      {"restore a value that is gone does not make it", std::nullopt, "Evil", "clean",
       std::nullopt},
  };
  std::vector<FixScriptOp> ops;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = Key(std::to_string(i));
    SetValue(key, "Sibling", {REG_SZ, Sz("keep")});
    if (c.planted) SetValue(key, c.name, *c.planted);
    ops.push_back(c.restore ? RestoreOp(key, c.name, *c.restore) : DeleteValueOp(key, c.name));
  }
  // A value in a key whose name holds the separator: the key field is
  // unescaped too.
  SetValue(Key("Sep\x01Key"), "Evil", sz);
  ops.push_back(DeleteValueOp(Key("Sep\x01Key"), "Evil"));
  // Lines run in file order: the later restore wins.
  SetValue(Key("Order"), "Evil", sz);
  ops.push_back(RestoreOp(Key("Order"), "Evil", "first"));
  ops.push_back(RestoreOp(Key("Order"), "Evil", "second"));
  WriteScript(ops);

  RunAndExpectCompletion();

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string key = Key(std::to_string(i));
    EXPECT_EQ(ReadValue(key, c.name), c.expected);
    EXPECT_EQ(ReadValue(key, "Sibling"), (Value{REG_SZ, "keep"}));
  }
  EXPECT_EQ(ReadValue(Key("Sep\x01Key"), "Evil"), std::nullopt);
  EXPECT_TRUE(KeyExists(Key("Sep\x01Key")));
  EXPECT_EQ(ReadValue(Key("Order"), "Evil"), (Value{REG_SZ, "second"}));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// ---- keys with a restrictive access list -------------------------------------

TEST_F(FixerTest, LockedKeysGiveWayAndSurvivorsKeepTheirAccessList) {
  // Deleted: a locked key with a value and a subkey.
  SetValue(Key("LockedTree\\Sub"), "Run", {REG_SZ, Sz("evil.exe")});
  Lock(Key("LockedTree"));
  // A value deleted from a locked key; the key keeps its empty list.
  SetValue(Key("LockedValue"), "Evil", {REG_SZ, Sz("evil.exe")});
  SetValue(Key("LockedValue"), "Sibling", {REG_SZ, Sz("keep")});
  Lock(Key("LockedValue"));
  // A restore makes no access-list change, so a locked value stays as it is.
  SetValue(Key("LockedRestore"), "Evil", {REG_SZ, Sz("evil.exe")});
  Lock(Key("LockedRestore"));
  // A key that survives its deletion (a subkey nobody may delete) gets its
  // own list back.
  MakeKey(Key("Survivor\\Locked"));
  Lock(Key("Survivor\\Locked"));
  MakeReadOnly(Key("Survivor"));
  const std::optional<std::string> lockedList = ReadDacl(Key("LockedValue"));
  const std::optional<std::string> survivorList = ReadDacl(Key("Survivor"));
  ASSERT_TRUE(lockedList && survivorList);
  WriteScript({DeleteKeyOp(Key("LockedTree")), DeleteValueOp(Key("LockedValue"), "Evil"),
               RestoreOp(Key("LockedRestore"), "Evil", "clean"), DeleteKeyOp(Key("Survivor"))});

  RunAndExpectCompletion();

  EXPECT_FALSE(KeyExists(Key("LockedTree")));
  EXPECT_EQ(ReadDacl(Key("LockedValue")), lockedList);
  EXPECT_EQ(ReadDacl(Key("LockedRestore")), lockedList);
  EXPECT_TRUE(KeyExists(Key("Survivor\\Locked")));
  EXPECT_EQ(ReadDacl(Key("Survivor")), survivorList);
  ASSERT_TRUE(SetDacl(Key("LockedValue"), nullptr));
  ASSERT_TRUE(SetDacl(Key("LockedRestore"), nullptr));
  EXPECT_EQ(ReadValue(Key("LockedValue"), "Evil"), std::nullopt);
  EXPECT_EQ(ReadValue(Key("LockedValue"), "Sibling"), (Value{REG_SZ, "keep"}));
  EXPECT_EQ(ReadValue(Key("LockedRestore"), "Evil"), (Value{REG_SZ, "evil.exe"}));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// ---- odd, damaged and failing lines ------------------------------------------

TEST_F(FixerTest, SkipsLinesItMustNotExecuteAndRunsTheRest) {
  const std::string victim = Key("Victim");
  SetValue(victim, "", {REG_SZ, Sz("default")});
  SetValue(victim, "V", {REG_SZ, Sz("keep")});
  MakeFile(At("abc"));
  MakeFile(At("letter.exe"));
  MakeFile(At("kind3.exe"));
  MakeFile(At("nul.exe"));
  MakeFile(At("cut5.exe"));
  MakeFile(At("after.exe"));
  const char sep = kFixSeparator;
  // An exact line without its closing SEP: cut, so its path may be short.
  const std::string cutExact = *FormatFixPayload(ExactFile(At("cut5.exe")));
  std::string script;
  script += "\r\n";                                                     // empty line
  script += "\x7f\x01\x7f\r\n";                                         // noise
  script += RawLine("0abc");                                            // kind 0: "abc" is left
  script += RawLine("x" + At("letter.exe"));                            // a letter counts as 0
  script += RawLine("3" + At("kind3.exe"));                             // unknown kind
  script += RawLine("270" + victim);                                    // root digit 7
  script += RawLine("213" + victim + sep + "V" + sep);                  // operation digit 3
  script += RawLine("240");                                             // 3 characters: skipped
  script += RawLine("211" + victim);                                    // value line without a name
  script += RawLine("0" + At("nul.exe") + std::string(1, '\0') + "x");  // a NUL inside
  script += RawLine(cutExact.substr(0, cutExact.size() - 1));
  script += Line(ExactFile(At("after.exe")));
  WriteScript(script);

  // Lines of kind 0 are read, and left with their report line.
  RunAndExpectReport({LeftInPlace("abc", kOlder), LeftInPlace(At("letter.exe"), kOlder)});

  EXPECT_TRUE(PathExists(At("abc")));
  EXPECT_TRUE(PathExists(At("letter.exe")));
  EXPECT_TRUE(PathExists(At("cut5.exe")));
  EXPECT_TRUE(PathExists(At("kind3.exe")));
  EXPECT_TRUE(PathExists(At("nul.exe")));
  EXPECT_EQ(ReadValue(victim, ""), (Value{REG_SZ, "default"}));
  EXPECT_EQ(ReadValue(victim, "V"), (Value{REG_SZ, "keep"}));
  EXPECT_FALSE(PathExists(At("after.exe")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, CutLinesAndWhatFollowsAnEndOfFileByteAreNotExecuted) {
  MakeFolder(At("Tree"));
  MakeFile(At("first.exe"));
  MakeFile(At("cut.exe"));
  MakeFile(At("after.exe"));
  // A line of the empty folder "Tree" cut at the end of the file: the last
  // line without its line end.
  const std::string full = Line(ExactFolder(At("Tree")));
  const std::string cutFolder = full.substr(0, full.size() - 2);
  // Text-mode reading ends the text at 0x1A.
  WriteScript(Line(ExactFile(At("first.exe"))) +
              ScrambleText(*FormatFixPayload(ExactFile(At("cut.exe"))), PadMode::kDel) +
              "\x1a\r\n" + Line(ExactFile(At("after.exe"))));
  RunAndExpectCompletion();
  EXPECT_FALSE(PathExists(At("first.exe")));
  EXPECT_TRUE(PathExists(At("cut.exe")));
  EXPECT_TRUE(PathExists(At("after.exe")));
  EXPECT_FALSE(PathExists(scriptPath_));

  WriteScript(Line(ExactFile(At("after.exe"))) + cutFolder);
  RunAndExpectCompletion();
  EXPECT_FALSE(PathExists(At("after.exe")));
  EXPECT_TRUE(PathExists(At("Tree")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, LongScriptIsReadWholeAndAnOverlongLineIsSkipped) {
  // Enough lines that many of them cross the boundaries of the reads.
  constexpr int kValues = 1000;
  const std::string key = Key("Many");
  std::string script;
  for (int i = 0; i < kValues; ++i) {
    const std::string name = "V" + std::to_string(i) + "_" + std::string(200, 'x');
    SetValue(key, name, {REG_DWORD, Dword(1)});
    script += Line(DeleteValueOp(key, name));
  }
  // A line longer than any the engine writes, then one that must still run.
  SetValue(key, "Last", {REG_DWORD, Dword(1)});
  script += std::string(fixer::kMaxScriptLine + 10, 'q') + "\r\n";
  script += Line(DeleteValueOp(key, "Last"));
  ASSERT_GT(script.size(), 4u * 64 * 1024 + fixer::kMaxScriptLine);
  WriteScript(script);

  RunAndExpectCompletion();

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &opened),
            ERROR_SUCCESS);
  const UniqueKey many(opened);
  DWORD left = 1;
  ASSERT_EQ(RegQueryInfoKeyA(many.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &left, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(left, 0u);
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, LineAfterAFailingOneIsStillExecuted) {
  MakeFile(At("held.exe"), FILE_ATTRIBUTE_READONLY);
  MakeFile(At("free.exe"));
  MakeFile(At("free2.exe"));
  const UniqueFile held(
      CreateFileA(At("held.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const DWORD heldAttributes = GetFileAttributesA(At("held.exe").c_str());
  ASSERT_TRUE(heldAttributes & FILE_ATTRIBUTE_READONLY);
  WriteScript({ExactFile(At("held.exe")), ExactFile(At("free.exe")), DeleteKeyOp(Key("Missing")),
               DeleteValueOp(Key("Missing"), "Evil"), RestoreOp(Key("Missing"), "Evil", "clean"),
               ExactFile(At("free2.exe"))});

  RunAndExpectReport({LeftInPlace(At("held.exe"), "it cannot be removed now")});

  EXPECT_TRUE(PathExists(At("held.exe")));
  // The failed attempt left the file as it was.
  EXPECT_EQ(GetFileAttributesA(At("held.exe").c_str()), heldAttributes);
  EXPECT_FALSE(PathExists(At("free.exe")));
  EXPECT_FALSE(PathExists(At("free2.exe")));
  EXPECT_FALSE(KeyExists(Key("Missing")));
  // Deleted although a line failed: the failed line is not retried.
  EXPECT_FALSE(PathExists(scriptPath_));
}

// ---- the script itself and the command line ----------------------------------

TEST_F(FixerTest, MissingScriptStillCompletes) {
  RunAndExpectCompletion();
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, NoArgumentExitsWithOneAndPrintsNothing) {
  const FixerRun run = RunFixer({}, work_);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(FixerTest, ScriptThatCannotBeOpenedIsNeitherExecutedNorDeleted) {
  MakeFile(At("evil.exe"));
  const FixScriptOp evil = ExactFile(At("evil.exe"));
  WriteScript({evil});
  {
    const UniqueFile held(
        CreateFileA(scriptPath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RunAndExpectCompletion();
    EXPECT_EQ(fixer::RunFixScript(scriptName_), -1);
  }
  EXPECT_TRUE(PathExists(At("evil.exe")));
  EXPECT_EQ(ReadBytes(scriptPath_), Line(evil));
}

TEST_F(FixerTest, NameThatIsNoPlainFileNameIsNotFollowed) {
  // A script one folder up, in the Windows folder, that a name with a folder
  // part would reach.
  MakeFile(At("evil.exe"));
  ASSERT_TRUE(WriteBytes(scriptAbove_, Line(ExactFile(At("evil.exe")))));
  const std::string name = "..\\" + scriptName_;

  const FixerRun run = RunFixer({name}, work_);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Lines(run.out), ConsoleLines(name));
  EXPECT_TRUE(PathExists(At("evil.exe")));
  EXPECT_TRUE(PathExists(scriptAbove_));
  EXPECT_EQ(fixer::RunFixScript(name), -1);

  // Nor are wildcards expanded: the name is printed and refused as it stands.
  MakeFile(At("vyrmatch.txt"));
  const FixerRun wild = RunFixer({"vyr*"}, work_);
  EXPECT_EQ(Lines(wild.out), ConsoleLines("vyr*"));
  for (const char* refused : {"vyr*", "a/b", "c:x", "a|b", "tab\there"}) {
    EXPECT_EQ(fixer::RunFixScript(refused), -1) << refused;
  }
}

TEST_F(FixerTest, RunFixScriptReportsWhetherItRan) {
  EXPECT_EQ(fixer::RunFixScript(scriptName_), -1);
  MakeFile(At("evil.exe"));
  WriteScript({ExactFile(At("evil.exe"))});
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(At("evil.exe")));
  EXPECT_FALSE(PathExists(scriptPath_));
  // A script whose every line fails goes too, and so does an empty one.
  MakeFile(At("missing.exe"));
  const FixScriptOp missing = ExactFile(At("missing.exe"));
  ASSERT_TRUE(DeleteFileA(At("missing.exe").c_str()));
  WriteScript({missing, DeleteKeyOp(Key("Missing"))});
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(scriptPath_));
  WriteScript(std::string_view());
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(scriptPath_));
  // What it leaves in place is reported to the stream it is given.
  WriteScript({DeleteFileOp(At("old.exe"))});
  const std::string reportPath = At("report.txt");
  std::FILE* report = std::fopen(reportPath.c_str(), "wb");
  ASSERT_TRUE(report);
  EXPECT_EQ(fixer::RunFixScript(scriptName_, report), 0);
  std::fclose(report);
  EXPECT_EQ(ReadBytes(reportPath), LeftInPlace(At("old.exe"), kOlder) + "\n");
}

TEST_F(FixerTest, StartUpFailurePrintsTheFatalErrorOnly) {
  MakeFile(At("evil.exe"));
  WriteScript({ExactFile(At("evil.exe"))});
  const std::string outPath = At("out.txt");
  const std::string errPath = At("err.txt");
  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  std::FILE* err = std::fopen(errPath.c_str(), "wb");
  ASSERT_TRUE(out && err);
  const std::vector<std::string> args = {"fixer.exe", scriptName_};

  EXPECT_EQ(fixer::FixerMain(nullptr, args, out, err), 1);
  std::fclose(out);
  std::fclose(err);

  EXPECT_EQ(ReadBytes(outPath), "");
  EXPECT_EQ(ReadBytes(errPath), "Fatal Error: initialization failed\n");
  EXPECT_TRUE(PathExists(At("evil.exe")));
  EXPECT_TRUE(PathExists(scriptPath_));
}

}  // namespace
}  // namespace vyr
