// VYR_Restore against archives made here with our ZIP writer: folders, files
// and registry values come back, the work folder goes, and damaged or hostile
// archives restore nothing and write nothing outside the work folder.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/win/handles.h"
#include "engine/platform/platform.h"
#include "engine/repair/restore.h"
#include "engine/repair/zip/zip_format.h"
#include "engine/repair/zip/zip_writer.h"
#include "test_files.h"
#include "vyr/engine.h"

namespace vyr {
namespace {

using win::UniqueHandle;

const zip::DosTime kTime = zip::DosTimeFromCalendar({2010, 11, 12, 13, 14, 16});

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The backup's name for a copy of the file at `path`.
std::string Flatten(std::string path) {
  for (std::size_t at; (at = path.find(":\\")) != std::string::npos;) path.replace(at, 2, "%dir%");
  for (std::size_t at; (at = path.find('\\')) != std::string::npos;) path.replace(at, 1, "%dir%");
  return path;
}

// Every byte value, line ends and NULs included: a text-mode copy would show.
std::string BinaryContent() {
  std::string bytes;
  for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i % 256);
  return bytes + "\r\n\n\r";
}

struct Entry {
  std::string name;
  std::string data;
  zip::Method method = zip::Method::kDeflate;
};

std::string ArchiveBytes(const std::vector<Entry>& entries, const std::string& scratch) {
  zip::ZipWriter writer;
  EXPECT_TRUE(writer.Create(scratch).ok());
  for (const Entry& e : entries) {
    const zip::Result r = writer.AddMemory(e.data, e.name, kTime, e.method);
    EXPECT_TRUE(r.ok()) << e.name << ": " << r.message;
  }
  EXPECT_TRUE(writer.Finish().ok());
  std::string bytes = ReadBytes(scratch);
  DeleteFileA(scratch.c_str());
  return bytes;
}

void PutU32(std::string& bytes, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Offset of the last entry's record in the central directory.
std::size_t LastCentralHeader(const std::string& bytes) {
  return bytes.rfind(std::string("PK\x01\x02", 4));
}

constexpr std::size_t kCentralUncompressedSize = 24;

std::optional<std::string> QueryValue(const std::string& key, const std::string& name,
                                      DWORD& type) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string data(4096, '\0');
  DWORD size = static_cast<DWORD>(data.size());
  const LONG r = RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(handle);
  if (r != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return data;
}

bool KeyExists(const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// Each case owns a folder {temp}\vyr_restore_<test> holding the backup folder
// with the archive and the target folder the files go back to, and the key
// HKCU\Software\VyrTest\<test>.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name_.begin(), name_.end(), '/', '_');
    root_ = platform::TempDirectory() + "vyr_restore_" + name_;
    backup_ = root_ + "\\backup";
    archive_ = backup_ + "\\20101112131415_Foo.bak";
    work_ = backup_ + "\\20101112131415_Foo";
    target_ = root_ + "\\target";
    key_ = "Software\\VyrTest\\" + name_;
    CleanUp();
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    ASSERT_TRUE(CreateDirectoryA(backup_.c_str(), nullptr)) << backup_;
  }

  void TearDown() override { CleanUp(); }

  void CleanUp() {
    test::RemoveTree(root_);
    for (const std::string& path : outside_) DeleteFileA(path.c_str());
    SHDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
  }

  // A path outside the case's folder that a test may see written; removed at
  // the end, and asserted absent at the start.
  std::string Outside(const std::string& path) {
    outside_.push_back(path);
    EXPECT_FALSE(Exists(path)) << path << " exists before the test";
    return path;
  }

  void WriteArchive(const std::vector<Entry>& entries) {
    WriteBytes(archive_, ArchiveBytes(entries, root_ + "\\scratch.zip"));
  }

  // Import text for two values under the case's key and one in a sub-key.
  std::string RegistryText() const {
    const std::string key = "HKEY_CURRENT_USER\\" + key_;
    return "Windows Registry Editor Version 5.00\r\n"
           "\r\n[" +
           key +
           "]\r\n"
           "\"Text\"=\"C:\\\\x\"\r\n"
           "\"Number\"=dword:000000ff\r\n"
           "\"Bytes\"=hex:01,ab\r\n"
           "\r\n[" +
           key +
           "\\Sub]\r\n"
           "@=\"inner\"\r\n\r\n";
  }

  std::string name_, root_, backup_, archive_, work_, target_, key_;
  std::vector<std::string> outside_;
};

TEST_F(RestoreTest, RestoresFoldersFilesAndRegistry) {
  const std::string exe = target_ + "\\Program Files\\Foo\\a.exe";
  const std::string text = target_ + "\\b.txt";
  WriteArchive({
      {"Folder.dat", target_ + "\r\n" + target_ + "\\Program Files\\\r\n" + target_ +
                         "\\Program Files\\Foo\r\n" + target_ + "\\Empty\r\n"},
      {Flatten(exe), BinaryContent()},
      {Flatten(text), "plain text\r\n", zip::Method::kStored},
      {"Registry.reg", RegistryText()},
  });

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_TRUE(IsFolder(target_ + "\\Empty"));
  EXPECT_EQ(ReadBytes(exe), BinaryContent());
  EXPECT_EQ(ReadBytes(text), "plain text\r\n");
  // The call has returned, so the import has ended: the editor read the file
  // before its folder went.
  DWORD type = 0;
  EXPECT_EQ(QueryValue(key_, "Text", type), std::string("C:\\x\0", 5));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(QueryValue(key_, "Number", type), std::string("\xff\0\0\0", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(QueryValue(key_, "Bytes", type), std::string("\x01\xab", 2));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(QueryValue(key_ + "\\Sub", "", type), std::string("inner\0", 6));
  EXPECT_FALSE(Exists(work_));
  EXPECT_TRUE(Exists(archive_));

  // Again over what is there now: the copies are overwritten.
  WriteBytes(exe, "changed");
  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_EQ(ReadBytes(exe), BinaryContent());
  EXPECT_FALSE(Exists(work_));
}

// An archive with a manifest is restored by what the manifest names, by
// exact names, with the files' attributes: a copy it does not name, a line of
// another form and a path that is no place to restore stay out; Folder.dat
// is not read.
TEST_F(RestoreTest, AManifestSaysWhatGoesBackAndWhere) {
  const std::wstring wideTarget(target_.begin(), target_.end());
  const std::string utf8Target = target_;  // ASCII
  const std::string caron = "\xC4\x8D";    // U+010D in UTF-8
  WriteArchive({
      {"Manifest.txt",
       "Vyr backup manifest 1\r\n"
       "folder\t" +
           utf8Target +
           "\r\n"
           "folder\t" +
           utf8Target + "\\" + caron +
           "as\r\n"
           "file\tone\t00000003\t" +
           utf8Target + "\\" + caron +
           "as\\a%dir%b.txt\r\n"
           "file\ttwo\t00000020\t" +
           utf8Target +
           "\\..\\escaped.txt\r\n"
           "tree\tthree\t" +
           utf8Target + "\\later.txt\r\n"},
      {"one", "exact"},
      {"two", "never"},
      {"three", "never"},
      {Flatten(target_ + "\\unnamed.txt"), "not in the manifest"},
      {"Folder.dat", target_ + "\\from-folder-list\r\n"},
  });

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  const std::wstring restored = wideTarget + L"\\\u010Das\\a%dir%b.txt";
  EXPECT_EQ(
      GetFileAttributesW(restored.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
      static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  SetFileAttributesW(restored.c_str(), FILE_ATTRIBUTE_NORMAL);
  const win::UniqueFile file(CreateFileW(restored.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  char content[16] = {};
  DWORD got = 0;
  ReadFile(file.get(), content, sizeof content, &got, nullptr);
  EXPECT_EQ(std::string(content, got), "exact");
  EXPECT_FALSE(Exists(root_ + "\\escaped.txt"));
  EXPECT_FALSE(Exists(target_ + "\\later.txt"));
  EXPECT_FALSE(Exists(target_ + "\\unnamed.txt"));
  EXPECT_FALSE(Exists(target_ + "\\from-folder-list"));
  EXPECT_FALSE(Exists(work_));
}

// A manifest that does not begin with its header restores nothing at all.
TEST_F(RestoreTest, ADamagedManifestRestoresNothing) {
  WriteArchive(
      {{"Manifest.txt", "Vyr backup manifest 9\r\nfile\tone\t00000020\t" + target_ + "\\a.txt\r\n"},
       {"one", "one"},
       {Flatten(target_ + "\\b.txt"), "two"}});
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_FALSE(Exists(target_));
  EXPECT_FALSE(Exists(work_));
}

TEST_F(RestoreTest, FolderListGetsTrailingBackslashesAndEndsAtTheFirstEmptyLine) {
  ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
  WriteArchive({{"Folder.dat",
                 target_ + "\\One\r\n" + target_ + "\\Two\\\r\n\r\n" + target_ + "\\Three\r\n"}});

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_TRUE(IsFolder(target_ + "\\One"));
  EXPECT_TRUE(IsFolder(target_ + "\\Two"));
  EXPECT_FALSE(Exists(target_ + "\\Three"));
  EXPECT_FALSE(Exists(work_));
}

TEST_F(RestoreTest, CreatesEveryMissingFolderUpToTheFilesOwn) {
  const std::string deep = target_ + "\\deep\\er\\a.txt";
  WriteArchive({{Flatten(deep), "deep"}});

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_EQ(ReadBytes(deep), "deep");
}

TEST_F(RestoreTest, FileFromADriveRootGoesBackToTheRoot) {
  const std::string file = Outside("C:\\vyr_restore_" + name_ + ".ini");
  WriteArchive({{Flatten(file), "[boot]"}});

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_EQ(ReadBytes(file), "[boot]");
}

// Flattened names that are no path a backup could have taken: each is
// skipped and the rest restored; an archive of nothing else restores nothing.
TEST_F(RestoreTest, NamesThatAreNoBackedUpPathAreSkipped) {
  const std::string evil = "vyr_evil_" + name_ + ".txt";
  const std::string server = Outside("C:\\vyr_restore_server");
  const std::string climbed = Outside(platform::TempDirectory() + evil);
  const std::string good = target_ + "\\good.txt";
  const std::vector<std::string> names = {
      // A network path \\server\share\file, and first parts that are no
      // drive letter; the first would land in the current drive's root.
      "%dir%%dir%vyr_restore_server%dir%share%dir%x.txt",
      "%dir%vyr_restore_server",
      "CD%dir%vyr_restore_server",
      "vyr_restore_server",
      // Steps up and in place, devices, streams, names Windows would alter.
      Flatten(target_ + "\\..\\..\\" + evil),
      Flatten(target_ + "\\.\\x.txt"),
      Flatten(target_ + "\\con\\x.txt"),
      Flatten(target_ + "\\CONOUT$"),
      Flatten(target_ + "\\nul.txt"),
      Flatten(target_ + "\\a.txt:stream"),
      Flatten(target_ + "\\dir.\\x.txt"),
      Flatten(target_ + "\\a?.txt"),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(OriginalPathOf(name).has_value());
    WriteArchive({{name, "evil"}, {Flatten(good), "good"}});
    EXPECT_EQ(VYR_Restore(archive_.c_str()), 1);
    EXPECT_EQ(ReadBytes(good), "good");
    DeleteFileA(good.c_str());

    WriteArchive({{name, "evil"}});
    EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
    EXPECT_FALSE(Exists(work_));
    EXPECT_FALSE(Exists(server));
    EXPECT_FALSE(Exists(climbed));
  }
  EXPECT_FALSE(Exists(target_ + "\\a.txt"));
  EXPECT_EQ(OriginalPathOf(Flatten(good)), good);

  // An archive with no entries at all restores nothing either.
  WriteArchive({});
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_FALSE(Exists(work_));
}

TEST_F(RestoreTest, OnlyTheExactControlFileNamesStayBehind) {
  const std::string other = root_ + "\\other";
  for (const std::string& folder : {work_, other}) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  }
  ASSERT_TRUE(CreateDirectoryA((work_ + "\\C%dir%folder").c_str(), nullptr));
  for (const char* name : {"Folder.dat", "Registry.reg", "C%dir%x.txt"}) {
    WriteBytes(work_ + "\\" + name, "x");
  }
  for (const char* name : {"folder.dat", "REGISTRY.REG"}) WriteBytes(other + "\\" + name, "x");

  std::vector<std::string> names = BackedUpFileNames(work_);
  EXPECT_EQ(names, std::vector<std::string>{"C%dir%x.txt"});
  names = BackedUpFileNames(other);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"REGISTRY.REG", "folder.dat"}));
}

// Counts the processes this test process starts, through a job it joins.
class StartedProcesses {
 public:
  StartedProcesses() : job_(CreateJobObjectA(nullptr, nullptr)) {
    joined_ = job_ && AssignProcessToJobObject(job_.get(), GetCurrentProcess());
  }
  bool joined() const { return joined_; }
  // This process is counted too.
  DWORD Count() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info,
                                   sizeof info, nullptr)) {
      return 0;
    }
    return info.TotalProcesses;
  }

 private:
  UniqueHandle job_;
  bool joined_ = false;
};

TEST_F(RestoreTest, RegistryEditorRunsOnlyForAnArchiveWithRegistryReg) {
  StartedProcesses processes;
  ASSERT_TRUE(processes.joined());
  const DWORD before = processes.Count();

  WriteArchive({{Flatten(target_ + "\\a.txt"), "a"}});
  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_EQ(processes.Count(), before);

  WriteArchive({{"Registry.reg", RegistryText()}});
  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_GT(processes.Count(), before);
  EXPECT_TRUE(KeyExists(key_));
}

TEST_F(RestoreTest, ExistingWorkFolderIsLeftAloneAndNothingRestored) {
  ASSERT_TRUE(CreateDirectoryA(work_.c_str(), nullptr));
  WriteBytes(work_ + "\\keep.txt", "keep");
  WriteArchive({{"Folder.dat", target_ + "\r\n"}, {Flatten(target_ + "\\a.txt"), "a"}});

  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);

  EXPECT_EQ(ReadBytes(work_ + "\\keep.txt"), "keep");
  EXPECT_FALSE(Exists(target_));
}

TEST_F(RestoreTest, WorkFolderIsTheArchivePathUpToItsLastDot) {
  const struct {
    const char* archive;
    const char* work;
  } cases[] = {
      {"C:\\Backup\\20101112131415_Foo.bak", "C:\\Backup\\20101112131415_Foo"},
      {"C:\\Backup\\a.b.bak", "C:\\Backup\\a.b"},
      {"C:\\Back.up\\foo", "C:\\Back.up\\foo"},
      {"C:\\Backup\\.bak", ""},
      {"C:\\Backup\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkFolderFor(c.archive), c.work) << c.archive;
  EXPECT_EQ(VYR_Restore(nullptr), 0);
  EXPECT_EQ(VYR_Restore((backup_ + "\\.bak").c_str()), 0);
  EXPECT_TRUE(IsFolder(backup_));
}

// Entry names that would leave the work folder, or cannot be a file in it:
// extracted under the bare file name or skipped, and the rest of the archive
// restored as usual.
TEST_F(RestoreTest, HostileEntryNamesStayInsideTheWorkFolder) {
  const std::string evil = "vyr_evil_" + name_ + ".txt";
  const std::string good = target_ + "\\good.txt";
  const std::string nested = target_ + "\\nested.txt";
  const std::vector<std::string> outside = {Outside("C:\\" + evil),
                                            Outside(platform::TempDirectory() + evil),
                                            root_ + "\\" + evil, backup_ + "\\" + evil};
  for (const std::string& name :
       {"..\\..\\" + evil, "../../" + evil, "..\\..\\..\\" + evil, "C:\\" + evil, "C:" + evil,
        "\\\\?\\C:\\" + evil, std::string("CON"), std::string("aux.txt"), std::string("sub\\..\\"),
        // Longer than a file name may be, and too long for a path in the
        // work folder.
        "C%dir%" + std::string(250, 'y'), "C%dir%" + std::string(190, 'z')}) {
    SCOPED_TRACE(name);
    WriteArchive(
        {{name, "evil"}, {"folder/part/" + Flatten(nested), "nested"}, {Flatten(good), "good"}});

    EXPECT_EQ(VYR_Restore(archive_.c_str()), 1);

    for (const std::string& path : outside) EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(ReadBytes(good), "good");
    EXPECT_EQ(ReadBytes(nested), "nested");
    EXPECT_FALSE(Exists(work_));
    DeleteFileA(good.c_str());
    DeleteFileA(nested.c_str());
  }
}

// Archives that cannot be read in full: nothing of them is restored, no
// folder, file or registry value, and no work folder stays.
TEST_F(RestoreTest, DamagedArchiveRestoresNothing) {
  const std::string listed = target_ + "\\Listed";
  const std::string good = target_ + "\\good.txt";
  const std::string badName = Flatten(target_ + "\\bad.bin");
  const std::string payload(4000, 'p');
  const std::vector<Entry> sound = {{"Folder.dat", target_ + "\r\n" + listed + "\r\n"},
                                    {Flatten(good), "good"},
                                    {"Registry.reg", RegistryText()}};
  const auto withLast = [&](Entry last) {
    std::vector<Entry> entries = sound;
    entries.push_back(std::move(last));
    return ArchiveBytes(entries, root_ + "\\scratch.zip");
  };

  const std::string whole = withLast({badName, payload});
  std::string crc = withLast({badName, payload, zip::Method::kStored});
  crc[crc.find(payload) + 100] ^= 1;
  std::string longer = whole;
  PutU32(longer, LastCentralHeader(longer) + kCentralUncompressedSize, 10);
  std::string huge = whole;
  PutU32(huge, LastCentralHeader(huge) + kCentralUncompressedSize, 0xFFFFFFF0u);

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a ZIP", "this is no archive, only text\r\n"},
      {"empty file", ""},
      {"truncated", whole.substr(0, whole.size() / 2)},
      {"end record cut short", whole.substr(0, whole.size() - 5)},
      {"CRC mismatch", crc},
      {"data longer than declared", longer},
      {"declared size beyond the disk", huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(archive_, c.bytes);

    EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);

    EXPECT_FALSE(Exists(work_));
    EXPECT_FALSE(Exists(target_));
    EXPECT_FALSE(KeyExists(key_));
  }

  DeleteFileA(archive_.c_str());
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_FALSE(Exists(work_));

  // The same archive undamaged restores.
  WriteBytes(archive_, whole);
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_TRUE(IsFolder(listed));
  EXPECT_EQ(ReadBytes(good), "good");
  EXPECT_EQ(ReadBytes(target_ + "\\bad.bin"), payload);
  EXPECT_TRUE(KeyExists(key_));
}

}  // namespace
}  // namespace vyr
