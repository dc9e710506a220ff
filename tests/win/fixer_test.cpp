// fixer.exe against the Wine prefix: scripts written into the system
// directory under a name of each test's own, the program started as a real
// process with its output read through pipes of ours, and the files, folders
// and registry items the lines name checked afterwards. The start-up failure
// cannot be brought about in a real start, so it is tested in-process.
//
// Everything a test plants lies in a work folder of its own in the temporary
// folder and under HKCU\Software\VyrTest\<test>; TearDown removes it all.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/fix_script.h"
#include "common/scramble.h"
#include "common/win/handles.h"
#include "fixer/fixer_main.h"
#include "fixer/run_fix_script.h"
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

struct FixerRun {
  bool started = false;
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// Starts fixer.exe with `args` in `currentFolder` and waits for it; an
// argument is quoted only when it needs it, so that a pattern reaches the
// program as a pattern would from a console.
// Its standard output and error are pipes of ours; nothing else of this
// process, CTest's pipes above all, is handed down to it.
FixerRun RunFixer(const std::vector<std::string>& args, const std::string& currentFolder) {
  FixerRun run;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16)) return run;
  UniqueHandle outReader(outRead), outWriter(outWrite);
  if (!CreatePipe(&errRead, &errWrite, &inherit, 1 << 16)) return run;
  UniqueHandle errReader(errRead), errWriter(errWrite);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  const std::string exe = FixerPath();
  std::string line = "\"" + exe + "\"";
  for (const std::string& arg : args) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    line += quote ? " \"" + arg + "\"" : " " + arg;
  }
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                      nullptr, currentFolder.c_str(), &startup, &info)) {
    return run;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  // Only the child holds the write ends now, so the reads end with it.
  outWriter.reset();
  errWriter.reset();
  if (WaitForSingleObject(process.get(), kRunTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), kRunTimeoutMs);
    return run;
  }
  run.started = true;
  GetExitCodeProcess(process.get(), &run.exitCode);
  run.out = ReadAll(outReader.get());
  run.err = ReadAll(errReader.get());
  return run;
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
  // that gets a name shows: the four lines, nothing on standard error, 0.
  void RunAndExpectCompletion(const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args = {scriptName_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const FixerRun run = RunFixer(args, work_);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Lines(run.out), ConsoleLines(scriptName_));
    EXPECT_EQ(run.err, "");
  }

  std::string scriptName_;
  std::string scriptPath_;
  std::string scriptAbove_;
  std::string work_;
  std::string base_;
};

// ---- line kinds --------------------------------------------------------------

TEST_F(FixerTest, DeletesFilesAndFoldersAndTheScript) {
  MakeFile(At("plain.exe"));
  MakeFile(At("protected.exe"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);
  MakeFile(At("kept.exe"));
  MakeFolder(At("Tree"));
  MakeFolder(At("Tree\\Sub"));
  MakeFile(At("Tree\\a.dll"));
  MakeFile(At("Tree\\Sub\\b.dll"), FILE_ATTRIBUTE_READONLY);
  MakeFolder(At("KeptTree"));
  MakeFile(At("KeptTree\\c.dll"));
  WriteScript({DeleteFileOp(At("plain.exe")), DeleteFileOp(At("protected.exe")),
               DeleteFileOp(At("missing.exe")), DeleteFolderOp(At("Tree")),
               DeleteFolderOp(At("MissingTree"))});

  // Arguments after the script name are ignored.
  RunAndExpectCompletion({"ignored", "too"});

  EXPECT_FALSE(PathExists(At("plain.exe")));
  EXPECT_FALSE(PathExists(At("protected.exe")));
  EXPECT_FALSE(PathExists(At("Tree")));
  EXPECT_TRUE(PathExists(At("kept.exe")));
  EXPECT_TRUE(PathExists(At("KeptTree\\c.dll")));
  EXPECT_FALSE(PathExists(scriptPath_));
}

// A link met by a deletion is never followed: neither a folder holding a
// link to a folder or a file, nor a file that is a link, is deleted, and
// what they point to stays.
TEST_F(FixerTest, LeavesLinksAndWhatTheyPointToAlone) {
  MakeFolder(At("Outside"));
  MakeFile(At("Outside\\precious.txt"));
  MakeFolder(At("DirLink"));
  MakeFolder(At("FileLink"));
  test::UnixLinks links;
  ASSERT_TRUE(links.Make(At("Outside"), At("DirLink\\link")));
  ASSERT_TRUE(links.Make(At("Outside\\precious.txt"), At("FileLink\\link")));
  ASSERT_TRUE(links.Make(At("Outside\\precious.txt"), At("file.lnk")));
  WriteScript({DeleteFolderOp(At("DirLink")), DeleteFolderOp(At("FileLink")),
               DeleteFileOp(At("file.lnk"))});

  RunAndExpectCompletion();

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
  MakeFile(At("after.exe"));
  const char sep = kFixSeparator;
  std::string script;
  script += "\r\n";                                     // empty line
  script += "\x7f\x01\x7f\r\n";                         // noise
  script += RawLine("0abc");                            // "abc" in the current folder
  script += RawLine("x" + At("letter.exe"));            // a letter counts as 0
  script += RawLine("3" + At("kind3.exe"));             // unknown kind
  script += RawLine("270" + victim);                    // root digit 7
  script += RawLine("213" + victim + sep + "V" + sep);  // operation digit 3
  script += RawLine("240");                             // 3 characters: skipped
  script += RawLine("211" + victim);                    // value line without a name
  script += RawLine("0" + At("nul.exe") + std::string(1, '\0') + "x");  // a NUL inside
  script += Line(DeleteFileOp(At("after.exe")));
  WriteScript(script);

  RunAndExpectCompletion();

  EXPECT_FALSE(PathExists(At("abc")));
  EXPECT_FALSE(PathExists(At("letter.exe")));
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
  // A line cut short names a shorter path: here the folder "Tree" instead of
  // "TreeLong".
  const std::string full = Line(DeleteFolderOp(At("TreeLong")));
  const std::string cutFolder = full.substr(0, 1 + At("Tree").size());
  ASSERT_EQ(ParseFixScriptLine(cutFolder).op.path, At("Tree"));
  // Text-mode reading ends the text at 0x1A.
  WriteScript(Line(DeleteFileOp(At("first.exe"))) +
              ScrambleText("0" + At("cut.exe"), PadMode::kDel) + "\x1a\r\n" +
              Line(DeleteFileOp(At("after.exe"))));
  RunAndExpectCompletion();
  EXPECT_FALSE(PathExists(At("first.exe")));
  EXPECT_TRUE(PathExists(At("cut.exe")));
  EXPECT_TRUE(PathExists(At("after.exe")));
  EXPECT_FALSE(PathExists(scriptPath_));

  WriteScript(Line(DeleteFileOp(At("after.exe"))) + cutFolder);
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
  WriteScript({DeleteFileOp(At("held.exe")), DeleteFileOp(At("free.exe")),
               DeleteKeyOp(Key("Missing")), DeleteValueOp(Key("Missing"), "Evil"),
               RestoreOp(Key("Missing"), "Evil", "clean"), DeleteFileOp(At("free2.exe"))});

  RunAndExpectCompletion();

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
  WriteScript({DeleteFileOp(At("evil.exe"))});
  {
    const UniqueFile held(
        CreateFileA(scriptPath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    RunAndExpectCompletion();
    EXPECT_EQ(fixer::RunFixScript(scriptName_), -1);
  }
  EXPECT_TRUE(PathExists(At("evil.exe")));
  EXPECT_EQ(ReadBytes(scriptPath_), Line(DeleteFileOp(At("evil.exe"))));
}

TEST_F(FixerTest, NameThatIsNoPlainFileNameIsNotFollowed) {
  // A script one folder up, in the Windows folder, that a name with a folder
  // part would reach.
  MakeFile(At("evil.exe"));
  ASSERT_TRUE(WriteBytes(scriptAbove_, Line(DeleteFileOp(At("evil.exe")))));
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
  WriteScript({DeleteFileOp(At("evil.exe"))});
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(At("evil.exe")));
  EXPECT_FALSE(PathExists(scriptPath_));
  // A script whose every line fails goes too, and so does an empty one.
  WriteScript({DeleteFileOp(At("missing.exe")), DeleteKeyOp(Key("Missing"))});
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(scriptPath_));
  WriteScript(std::string_view());
  EXPECT_EQ(fixer::RunFixScript(scriptName_), 0);
  EXPECT_FALSE(PathExists(scriptPath_));
}

TEST_F(FixerTest, StartUpFailurePrintsTheFatalErrorOnly) {
  MakeFile(At("evil.exe"));
  WriteScript({DeleteFileOp(At("evil.exe"))});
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
