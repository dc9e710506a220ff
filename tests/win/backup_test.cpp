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

#include "common/text.h"
#include "engine/api/state.h"
#include "engine/platform/handles.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/zip/zip_reader.h"
#include "registry_planting.h"
#include "test_files.h"

namespace vyr {
namespace {

using platform::UniqueFile;
using platform::UniqueHandle;
using platform::UniqueKey;

constexpr uint32_t kHkcu = 0x80000001u;

// ---- files -----------------------------------------------------------------

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The lines of a file written with AppendTextLine: every line ends in CR LF.
std::vector<std::string> Lines(const std::string& path) {
  const std::string text = ReadBytes(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF in " << path;
  return lines;
}

std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 2];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return length && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string ParentOf(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string LastComponent(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path.substr(path.rfind('\\') + 1);
}

// Some bytes of every value, NULs and CR LF included.
std::string SampleBytes(std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

void SetModificationTime(const std::string& path, const SYSTEMTIME& localTime) {
  FILETIME local{};
  FILETIME utc{};
  ASSERT_TRUE(SystemTimeToFileTime(&localTime, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  const UniqueFile file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &utc));
}

// ---- registry --------------------------------------------------------------

std::string Sz(std::string_view text) {
  std::string bytes(text);
  bytes += '\0';
  return bytes;
}

std::string DwordBytes(DWORD v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

struct Value {
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Value& v) {
  os << "type " << v.type << " [";
  for (unsigned char b : v.data) os << ' ' << int(b);
  return os << " ]";
}

// Every key (type REG_NONE, no data) and value below root\key, by relative
// path and name. REG_SZ data is compared up to its first NUL.
using RegistrySnapshot = std::map<std::string, Value>;

void Snapshot(HKEY root, const std::string& key, const std::string& relative,
              RegistrySnapshot& out) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
  const UniqueKey k(opened);
  out["[" + relative + "]"] = Value{};
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    std::string data(65536, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    if (RegEnumValueA(k.get(), i, name, &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
      break;
    }
    data.resize(size);
    if (type == REG_SZ) data.resize(std::strlen(data.c_str()));
    out[relative + "|" + std::string(name, nameLength)] = Value{type, data};
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(k.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string sub(name, nameLength);
    Snapshot(root, key + "\\" + sub, relative + "\\" + sub, out);
  }
}

// Runs Wine's registry editor on a .reg file, silently, and waits for it.
bool ImportWithRegedit(const std::string& regFile) {
  std::string command = "regedit.exe /s \"" + regFile + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return false;
  }
  DWORD code = 1;
  return GetExitCodeProcess(process.get(), &code) && code == 0;
}

// ---- fixture ---------------------------------------------------------------

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = platform::TempDirectory() + "vyr_backup_" + std::to_string(GetCurrentProcessId()) +
            "_" + test;
    test::RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    staging_ = root_ + "\\stage\\";
    ASSERT_TRUE(CreateDirectoryA(staging_.c_str(), nullptr));
    regFile_ = root_ + "\\Registry.reg";
    key_ = "Software\\VyrTest\\Backup" + test;
    savedNtFamily_ = Engine().ntFamily;
  }

  void TearDown() override {
    planter_.RemoveAll();
    SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());  // what an import brought back
    test::RemoveTree(root_);
    Engine().ntFamily = savedNtFamily_;
  }

  void PlantValue(const std::string& sub, const std::string& name, DWORD type,
                  const std::string& data) {
    planter_.Value(HKEY_CURRENT_USER, Key(sub), name, type, data.data(),
                   static_cast<DWORD>(data.size()));
  }
  std::string Key(const std::string& sub) const { return sub.empty() ? key_ : key_ + "\\" + sub; }
  std::string KeyLine(const std::string& sub) const {
    return "[HKEY_CURRENT_USER\\" + Key(sub) + "]";
  }
  std::string Plant(const std::string& relative, const std::string& content) {
    const std::string path = root_ + "\\" + relative;
    WriteBytes(path, content);
    return path;
  }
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
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const std::string copy = staging_ + FlattenedName(source);

  EXPECT_TRUE(BackupFileCopy(staging_, source));
  EXPECT_EQ(ReadBytes(copy), SampleBytes(5000));

  // The copy took the source's read-only and hidden attributes; a second
  // backup still replaces it.
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  WriteBytes(source, "second");
  EXPECT_TRUE(BackupFileCopy(staging_, source));
  EXPECT_EQ(ReadBytes(copy), "second");

  EXPECT_FALSE(BackupFileCopy(staging_, root_ + "\\missing.dll"));
  EXPECT_FALSE(BackupFileCopy(staging_, ""));
  EXPECT_EQ(FileNames(staging_), std::set<std::string>{FlattenedName(source)});
}

TEST_F(BackupTest, AppendFolderListWritesOneLinePerFolder) {
  AppendFolderList(staging_, "C:\\Program Files\\Foo");
  AppendFolderList(staging_, "C:\\Foo\\Bar\\");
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
  const std::string c = Plant("tree\\sub1\\deep\\c.bin", SampleBytes(70000));
  const std::string d = Plant("tree\\sub2\\d.txt", "");

  BackupFolderTree(staging_, tree);

  const std::vector<std::string> lines = Lines(staging_ + "Folder.dat");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), tree);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{tree, tree + "\\sub1", tree + "\\sub1\\deep", tree + "\\sub2",
                                   tree + "\\sub2\\empty"}));
  EXPECT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parent = std::find(lines.begin(), lines.end(), ParentOf(lines[i]));
    if (lines[i] != tree) {
      EXPECT_LT(parent - lines.begin(), static_cast<std::ptrdiff_t>(i)) << lines[i];
    }
  }

  EXPECT_EQ(FileNames(staging_),
            (std::set<std::string>{"Folder.dat", FlattenedName(a), FlattenedName(b),
                                   FlattenedName(c), FlattenedName(d)}));
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(a)), "A");
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(b)), "B");
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(c)), SampleBytes(70000));
  EXPECT_EQ(ReadBytes(staging_ + FlattenedName(d)), "");
  EXPECT_TRUE(Exists(c)) << "the backup leaves the tree in place";
}

TEST_F(BackupTest, BackupFolderTreeDoesNotEnterTheStagingFolderInsideTheTree) {
  const std::string tree = Folder("tree");
  Plant("tree\\a.txt", "A");
  const std::string inner = Folder("tree\\stage") + "\\";
  WriteBytes(inner + "Registry.reg", "REGEDIT4\r\n");

  BackupFolderTree(inner, tree);

  EXPECT_EQ(Lines(inner + "Folder.dat"), std::vector<std::string>{tree});
  EXPECT_EQ(FileNames(inner),
            (std::set<std::string>{"Folder.dat", "Registry.reg", FlattenedName(tree + "\\a.txt")}));
}

TEST_F(BackupTest, BackupFolderTreeOfAMissingFolderOnlyListsIt) {
  BackupFolderTree(staging_, root_ + "\\gone");
  EXPECT_EQ(Lines(staging_ + "Folder.dat"), std::vector<std::string>{root_ + "\\gone"});
  EXPECT_EQ(FileNames(staging_), std::set<std::string>{"Folder.dat"});
}

// ---- Registry.reg ----------------------------------------------------------

TEST_F(BackupTest, HeaderLineFollowsTheSystemFamily) {
  Engine().ntFamily = 1;
  WriteRegistryHeader(regFile_);
  Engine().ntFamily = 0;
  WriteRegistryHeader(regFile_);
  EXPECT_EQ(Lines(regFile_),
            (std::vector<std::string>{"Windows Registry Editor Version 5.00", "REGEDIT4"}));
}

TEST(BackupNames, RegFileStringEscapesBackslashesAndQuotes) {
  EXPECT_EQ(RegFileString(R"(C:\x)"), R"(C:\\x)");
  EXPECT_EQ(RegFileString(R"(say "hi")"), R"(say \"hi\")");
  EXPECT_EQ(RegFileString(R"(\")"), R"(\\\")");
  EXPECT_EQ(RegFileString("plain"), "plain");
  EXPECT_EQ(RegistryRootName(0x80000000u), "HKEY_CLASSES_ROOT");
  EXPECT_EQ(RegistryRootName(0x80000003u), "HKEY_USERS");
  EXPECT_EQ(RegistryRootName(0x80000005u), "HKEY_CURRENT_CONFIG");
  EXPECT_EQ(RegistryRootName(0x80000004u), "");
}

constexpr RegistryTarget kDefault = RegistryTarget::kDefaultValue;
constexpr RegistryTarget kValue = RegistryTarget::kNamedValue;

struct ItemCase {
  const char* label;
  bool plant;  // false: the key exists, the value does not
  std::string valueName;
  DWORD type;
  std::string data;
  RegistryTarget target;                // a named value or the default value
  std::vector<std::string> valueLines;  // after the key line; empty: nothing at all
};

TEST_F(BackupTest, ExportRegistryItemWritesTheKeyLineAndOneValueLine) {
  const std::string big(kExportDataBytes, 'a');  // with its NUL one byte too many
  const std::string over(kExportDataBytes + 1, 'a');
  const std::string fits(kExportDataBytes - 1, 'b');
  const ItemCase cases[] = {
      {"sz with a backslash", true, "path", REG_SZ, Sz(R"(C:\x)"), kValue, {R"("path"="C:\\x")"}},
      {"sz with quotes", true, "q", REG_SZ, Sz(R"(say "hi")"), kValue, {R"("q"="say \"hi\"")"}},
      {"name with quote and backslash",
       true,
       R"(a"b\c)",
       REG_SZ,
       Sz("v"),
       kValue,
       {R"("a\"b\\c"="v")"}},
      {"empty sz", true, "e", REG_SZ, Sz(""), kValue, {R"("e"="")"}},
      {"sz filling the buffer",
       true,
       "fits",
       REG_SZ,
       Sz(fits),
       kValue,
       {"\"fits\"=\"" + fits + "\""}},
      {"sz too large", true, "big", REG_SZ, Sz(big), kValue, {R"("big"="")"}},
      {"dword 255", true, "d", REG_DWORD, DwordBytes(255), kValue, {R"("d"=dword:000000ff)"}},
      {"dword high bit",
       true,
       "h",
       REG_DWORD,
       DwordBytes(0xFFFFFFFEu),
       kValue,
       {R"("h"=dword:fffffffe)"}},
      {"short dword",
       true,
       "s",
       REG_DWORD,
       std::string("\x34\x12", 2),
       kValue,
       {R"("s"=dword:00001234)"}},
      {"dword too large", true, "dl", REG_DWORD, over, kValue, {R"("dl"=dword:00000000)"}},
      {"binary 1,171",
       true,
       "b",
       REG_BINARY,
       std::string("\x01\xab", 2),
       kValue,
       {R"("b"=hex:01,ab)"}},
      {"empty binary", true, "eb", REG_BINARY, "", kValue, {R"("eb"=hex:)"}},
      {"binary too large", true, "bl", REG_BINARY, over, kValue, {R"("bl"=hex:)"}},
      {"expand sz", true, "x", REG_EXPAND_SZ, Sz("%TEMP%"), kValue, {}},
      {"multi sz", true, "m", REG_MULTI_SZ, std::string("a\0b\0\0", 5), kValue, {}},
      {"missing value", false, "nothere", REG_SZ, "", kValue, {}},
      {"default sz", true, "", REG_SZ, Sz(R"(C:\x)"), kDefault, {R"(@="C:\\x")", ""}},
      {"default sz with quote", true, "", REG_SZ, Sz(R"(a"b)"), kDefault, {R"(@="a\"b")", ""}},
      {"default dword", true, "", REG_DWORD, DwordBytes(42), kDefault, {"@=dword:0000002a"}},
      // Empty data: the value alone, not the key's tree.
      {"empty default sz", true, "", REG_SZ, Sz(""), kDefault, {R"(@="")", ""}},
      {"empty default binary", true, "", REG_BINARY, "", kDefault, {"@=hex:", ""}},
      {"default binary",
       true,
       "",
       REG_BINARY,
       std::string("\x01\xab", 2),
       kDefault,
       {"@=hex:01,ab", ""}},
      {"default sz too large", true, "", REG_SZ, Sz(big), kDefault, {}},
      {"default expand sz", true, "", REG_EXPAND_SZ, Sz("%TEMP%"), kDefault, {}},
      {"missing default", false, "", REG_SZ, "", kDefault, {}},
  };
  int n = 0;
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sub = "item" + std::to_string(n++);
    if (c.plant) {
      PlantValue(sub, c.valueName, c.type, c.data);
    } else {
      planter_.Key(HKEY_CURRENT_USER, Key(sub));
      PlantValue(sub, "other", REG_SZ, Sz("other"));
    }
    DeleteFileA(regFile_.c_str());

    ExportRegistryItem(kHkcu, Key(sub), c.valueName, c.target, regFile_);

    std::vector<std::string> expected;
    if (!c.valueLines.empty()) {
      expected = {"", KeyLine(sub)};
      expected.insert(expected.end(), c.valueLines.begin(), c.valueLines.end());
    }
    EXPECT_EQ(Lines(regFile_), expected);
  }
}

TEST_F(BackupTest, ExportRegistryItemOfAMissingKeyOrRootWritesNothing) {
  PlantValue("", "v", REG_SZ, Sz("x"));
  ExportRegistryItem(kHkcu, Key("missing"), "v", RegistryTarget::kNamedValue, regFile_);
  ExportRegistryItem(kHkcu, Key("missing"), "", RegistryTarget::kKey, regFile_);
  ExportRegistryItem(0x80000004u, Key(""), "v", RegistryTarget::kNamedValue,
                     regFile_);  // no such root
  // A whole-key item naming the root itself would export all of HKCU.
  ExportRegistryItem(kHkcu, "", "", RegistryTarget::kKey, regFile_);
  ExportRegistryItem(kHkcu, "\\", "", RegistryTarget::kKey, regFile_);
  ExportRegistryKeyTree(kHkcu, "", regFile_);
  EXPECT_FALSE(Exists(regFile_));
}

TEST_F(BackupTest, KeyTreeExportWritesKeysDepthFirstWithTheirValues) {
  PlantValue("tree", "", REG_SZ, Sz(R"(d"q)"));
  PlantValue("tree", "v", REG_SZ, Sz(R"(C:\top)"));
  PlantValue("tree", "x", REG_EXPAND_SZ, Sz("%SystemRoot%"));
  PlantValue("tree", "n", REG_DWORD, DwordBytes(255));
  PlantValue("tree", "bin", REG_BINARY, std::string("\x01\xab", 2));
  PlantValue("tree\\A", "a", REG_SZ, Sz("x"));
  PlantValue("tree\\B", "b", REG_DWORD, DwordBytes(2));
  planter_.Key(HKEY_CURRENT_USER, Key("tree\\B\\C"));

  for (const bool viaItem : {false, true}) {
    SCOPED_TRACE(viaItem ? "whole-key item" : "key tree");
    DeleteFileA(regFile_.c_str());
    if (viaItem) {
      ExportRegistryItem(kHkcu, Key("tree"), "", RegistryTarget::kKey, regFile_);
    } else {
      ExportRegistryKeyTree(kHkcu, Key("tree"), regFile_);
    }
    const std::vector<std::string> lines = Lines(regFile_);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], KeyLine("tree"));
    // The registry decides the order of one key's values.
    EXPECT_EQ(std::multiset<std::string>(lines.begin() + 2, lines.begin() + 6),
              (std::multiset<std::string>{R"(@="d\"q")", R"("v"="C:\\top")",
                                          R"("n"=dword:000000ff)", R"("bin"=hex:01,ab)"}));
    const std::vector<std::string> rest(lines.begin() + 6, lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"", KeyLine("tree\\A"), R"("a"="x")", "",
                                              KeyLine("tree\\B"), R"("b"=dword:00000002)", "",
                                              KeyLine("tree\\B\\C")}));
  }
}

TEST_F(BackupTest, KeyValuesExportLeavesOutWhatDoesNotFitItsBuffers) {
  const std::string name259(kExportValueNameBytes - 1, 'n');
  const std::string name260(kExportValueNameBytes, 'o');
  PlantValue("limits", name259, REG_DWORD, DwordBytes(1));
  PlantValue("limits", name260, REG_DWORD, DwordBytes(2));
  PlantValue("limits", "fits", REG_BINARY, std::string(kExportDataBytes, '\x01'));
  PlantValue("limits", "big", REG_BINARY, std::string(kExportDataBytes + 1, '\x02'));
  PlantValue("limits", "multi", REG_MULTI_SZ, std::string("a\0\0", 3));

  ExportKeyValues(kHkcu, Key("limits"), regFile_);

  std::string fitsLine = R"("fits"=hex:)";
  for (unsigned long i = 0; i < kExportDataBytes; ++i) fitsLine += i ? ",01" : "01";
  const std::vector<std::string> lines = Lines(regFile_);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"\"" + name259 + "\"=dword:00000001", fitsLine}));
  EXPECT_EQ(lines.size(), 2u);
}

// What the export writes, the registry editor reads back: values with quotes
// and backslashes in names and data, of every exported type, in both header
// forms.
TEST_F(BackupTest, RegistryFileImportsBackWithRegedit) {
  const auto plant = [&] {
    PlantValue("import", R"(q"uote\name)", REG_SZ, Sz(R"(say "hi" at C:\dir\)"));
    PlantValue("import", "plain", REG_SZ, Sz("text"));
    PlantValue("import", "empty", REG_SZ, Sz(""));
    PlantValue("import", "dw", REG_DWORD, DwordBytes(0xDEADBEEFu));
    PlantValue("import", "bin", REG_BINARY, std::string("\x00\x01\xff", 3));
    PlantValue("import", "", REG_SZ, Sz(R"(def "x" \y)"));
    PlantValue("import\\Sub", "cmd", REG_SZ, Sz(R"("C:\Program Files\a.exe" /run)"));
    PlantValue("import\\Sub", "", REG_BINARY, std::string("\x10\x20", 2));
    PlantValue("items", R"(\"odd)", REG_SZ, Sz(R"(\\server\"share")"));
    PlantValue("items", "n", REG_DWORD, DwordBytes(7));
    PlantValue("items", "b", REG_BINARY, std::string("\xab", 1));
    PlantValue("items", "", REG_SZ, Sz(R"(C:\default "q")"));
    PlantValue("dflt", "", REG_DWORD, DwordBytes(9));
  };

  for (const int ntFamily : {1, 0}) {
    SCOPED_TRACE(ntFamily ? "version 5 header" : "REGEDIT4 header");
    plant();
    RegistrySnapshot before;
    Snapshot(HKEY_CURRENT_USER, key_, "", before);
    ASSERT_EQ(before.size(), 18u);

    Engine().ntFamily = ntFamily;
    DeleteFileA(regFile_.c_str());
    WriteRegistryHeader(regFile_);
    ExportRegistryItem(kHkcu, Key("import"), "", RegistryTarget::kKey, regFile_);
    ExportRegistryItem(kHkcu, Key("items"), R"(\"odd)", RegistryTarget::kNamedValue, regFile_);
    ExportRegistryItem(kHkcu, Key("items"), "n", RegistryTarget::kNamedValue, regFile_);
    ExportRegistryItem(kHkcu, Key("items"), "b", RegistryTarget::kNamedValue, regFile_);
    ExportRegistryItem(kHkcu, Key("items"), "", RegistryTarget::kDefaultValue, regFile_);
    ExportRegistryItem(kHkcu, Key("dflt"), "", RegistryTarget::kDefaultValue, regFile_);

    planter_.RemoveAll();
    ASSERT_EQ(SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(ImportWithRegedit(regFile_)) << ReadBytes(regFile_);
    RegistrySnapshot after;
    Snapshot(HKEY_CURRENT_USER, key_, "", after);
    // The test key itself is no item of the export; its children are.
    before.erase("[]");
    after.erase("[]");
    EXPECT_EQ(after, before) << ReadBytes(regFile_);
    SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
  }
}

// ---- the archive -----------------------------------------------------------

TEST_F(BackupTest, ArchiveHoldsEveryPlainFileOfTheStagingFolder) {
  const std::string copyName = "C%dir%Program Files%dir%Foo%dir%a.exe";
  WriteBytes(staging_ + copyName, SampleBytes(200000));
  WriteBytes(staging_ + "Folder.dat", "C:\\Program Files\\Foo\r\n");
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "empty%dir%file", "");
  ASSERT_TRUE(CreateDirectoryA((staging_ + "sub").c_str(), nullptr));
  WriteBytes(staging_ + "sub\\inner.txt", "not packed");
  const SYSTEMTIME when{2011, 6, 3, 15, 10, 20, 30, 0};  // a Wednesday
  SetModificationTime(staging_ + copyName, when);

  const std::string archive = root_ + "\\20110615102030_Foo.bak";
  WriteBytes(archive, "an older file of that name");
  ASSERT_EQ(ArchiveBackupFolder(staging_, archive), 1);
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
  EXPECT_EQ(entries, (std::map<std::string, std::string>{
                         {copyName, SampleBytes(200000)},
                         {"Folder.dat", "C:\\Program Files\\Foo\r\n"},
                         {"Registry.reg", "REGEDIT4\r\n"},
                         {"empty%dir%file", ""},
                     }));
  EXPECT_EQ(FileNames(staging_.substr(0, staging_.size() - 1)).size(), 4u)
      << "the staging folder is left as it was";
}

TEST_F(BackupTest, ArchiveOfAFolderWithoutFilesIsNotWritten) {
  const std::string archive = root_ + "\\none.bak";
  EXPECT_EQ(ArchiveBackupFolder(staging_, archive), 0);
  ASSERT_TRUE(CreateDirectoryA((staging_ + "only a folder").c_str(), nullptr));
  EXPECT_EQ(ArchiveBackupFolder(staging_, archive), 0);
  EXPECT_EQ(ArchiveBackupFolder(root_ + "\\missing\\", archive), 0);
  EXPECT_FALSE(Exists(archive));
  EXPECT_FALSE(Exists(archive + ".part"));
}

TEST_F(BackupTest, ArchiveLeavesOutACopyThatCannotBeRead) {
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "C%dir%locked.dll", "held");
  const UniqueFile holder(CreateFileA((staging_ + "C%dir%locked.dll").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);

  const std::string archive = root_ + "\\partial.bak";
  ASSERT_EQ(ArchiveBackupFolder(staging_, archive), 1);
  zip::ZipReader reader;
  ASSERT_TRUE(reader.Open(archive));
  ASSERT_EQ(reader.EntryCount(), 1u);
  EXPECT_EQ(reader.Entries()[0].name, "Registry.reg");
  reader.Close();

  // With nothing readable left there is no archive at all.
  DeleteFileA((staging_ + "Registry.reg").c_str());
  const std::string none = root_ + "\\none.bak";
  EXPECT_EQ(ArchiveBackupFolder(staging_, none), 0);
  EXPECT_FALSE(Exists(none));
  EXPECT_FALSE(Exists(none + ".part"));
}

TEST_F(BackupTest, ArchiveThatCannotBeWrittenIsMissingAndTheStagingFolderStays) {
  WriteBytes(staging_ + "Registry.reg", "REGEDIT4\r\n");
  WriteBytes(staging_ + "C%dir%a.dll", SampleBytes(1000));
  const struct {
    const char* label;
    std::string archive;
  } cases[] = {
      {"folder missing", root_ + "\\no such folder\\x.bak"},
      {"a folder in the way", Folder("taken.bak")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ArchiveBackupFolder(staging_, c.archive), 0);
    EXPECT_FALSE(Exists(c.archive + ".part"));
    zip::ZipReader reader;
    EXPECT_FALSE(reader.Open(c.archive));
    EXPECT_EQ(ReadBytes(staging_ + "C%dir%a.dll"), SampleBytes(1000));
    EXPECT_EQ(ReadBytes(staging_ + "Registry.reg"), "REGEDIT4\r\n");
  }
  EXPECT_TRUE(IsFolder(root_ + "\\taken.bak"));
}

// ---- staging folder and archive names --------------------------------------

TEST_F(BackupTest, ThreatNamesNeverLeaveTheBackupRoot) {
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
  const std::string backups = root_ + "\\backups";
  const std::string stamp = "20101112131415_";
  for (const auto& c : cases) {
    SCOPED_TRACE("threat name \"" + c.threat + "\"");
    EXPECT_EQ(SafeThreatName(c.threat), c.safe);

    const std::optional<std::string> staging = MakeStagingFolder(backups, c.threat);
    ASSERT_TRUE(staging.has_value());
    EXPECT_EQ(staging->back(), '\\');
    EXPECT_TRUE(IsFolder(*staging));
    EXPECT_TRUE(EqualsNoCase(ParentOf(FullPath(*staging)), FullPath(backups))) << *staging;
    EXPECT_EQ(LastComponent(FullPath(*staging)), c.safe);

    const std::string archive = ArchivePathFor(backups, stamp, c.threat);
    EXPECT_TRUE(EqualsNoCase(ParentOf(FullPath(archive)), FullPath(backups))) << archive;
    EXPECT_EQ(LastComponent(archive), stamp + c.safe + ".bak");
    // The name really is a file of the backup root.
    WriteBytes(*staging + "Registry.reg", "REGEDIT4\r\n");
    EXPECT_EQ(ArchiveBackupFolder(*staging, archive), 1);
    EXPECT_EQ(FileNames(backups).count(stamp + c.safe + ".bak"), 1u);
    DeleteFileA(archive.c_str());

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
  EXPECT_LE(LastComponent(archive).size() + std::string_view(".part").size(), 255u);
}

TEST(BackupNames, ArchivePathJoinsTheRootOnce) {
  EXPECT_EQ(ArchivePathFor("C:\\Backup", "20101112131415_", "Foo"),
            "C:\\Backup\\20101112131415_Foo.bak");
  EXPECT_EQ(ArchivePathFor("C:\\Backup\\", "20101112131415_", "Foo"),
            "C:\\Backup\\20101112131415_Foo.bak");
  EXPECT_EQ(ArchivePathFor("C:\\Backup", "2010:11\\", "Foo"), "C:\\Backup\\2010_11_Foo.bak");
  EXPECT_EQ(ArchivePathFor("", "20101112131415_", "Foo"), "");
}

TEST_F(BackupTest, StagingFolderIsMadeInsideTheBackupRootOnly) {
  EXPECT_FALSE(MakeStagingFolder("", "Foo").has_value());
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
  Plant("backups\\Foo\\mine.txt", "keep");
  // An empty folder is no leftover either, and neither is one with a subfolder.
  Folder("backups\\Foo_2");
  Folder("backups\\Foo_3");
  Folder("backups\\Foo_3\\sub");

  const std::optional<std::string> staging = MakeStagingFolder(backups, "Foo");
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(*staging, backups + "\\Foo_4\\");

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
  WriteBytes(leftover + "folder.DAT", "C:\\x\r\n");

  const std::optional<std::string> staging = MakeStagingFolder(backups, "Foo");
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(*staging, leftover);
  EXPECT_EQ(DeleteStagingFolder(*staging), 1);
  EXPECT_FALSE(Exists(leftover));
}

}  // namespace
}  // namespace vyr
