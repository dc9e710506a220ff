// VYR_Restore against archives made here with our ZIP writer: folders, files
// and registry values come back, the work folder goes, and damaged or hostile
// archives restore nothing and write nothing outside the work folder.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "scan_harness.h"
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
    test::ScanRecorder::Get().Clear();
    SetVYRCallBack(test::ScanRecorder::Callback, "restore_tests");
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    ASSERT_TRUE(CreateDirectoryA(backup_.c_str(), nullptr)) << backup_;
  }

  void TearDown() override {
    SetVYRCallBack(nullptr, "restore_tests");
    CleanUp();
  }

  // The restore's callbacks since the last call, as "code text".
  std::vector<std::string> Told() {
    std::vector<std::string> told;
    for (const test::Event& e : test::ScanRecorder::Get().Events()) {
      if (e.code >= VYR_CB_RESTORE_ITEM) told.push_back(std::to_string(e.code) + " " + e.text);
    }
    test::ScanRecorder::Get().Clear();
    return told;
  }

  bool WasTold(const std::string& line) {
    const std::vector<std::string> told = Told();
    const bool found = std::find(told.begin(), told.end(), line) != told.end();
    if (!found) {
      for (const std::string& t : told) std::printf("  told: %s\n", t.c_str());
    }
    return found;
  }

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
  EXPECT_TRUE(Exists(archive_));

  // Again over what is there now: what is the same stays, what changed is
  // kept, and its copy goes beside it.
  WriteBytes(exe, "changed");
  ASSERT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);
  EXPECT_EQ(ReadBytes(exe), "changed");
  EXPECT_EQ(ReadBytes(target_ + "\\Program Files\\Foo\\a (restored).exe"), BinaryContent());
  EXPECT_EQ(ReadBytes(text), "plain text\r\n");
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

  ASSERT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);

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
}

// A manifest that does not begin with its header restores nothing at all.
TEST_F(RestoreTest, ADamagedManifestRestoresNothing) {
  WriteArchive(
      {{"Manifest.txt", "Vyr backup manifest 9\r\nfile\tone\t00000020\t" + target_ + "\\a.txt\r\n"},
       {"one", "one"},
       {Flatten(target_ + "\\b.txt"), "two"}});
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_FALSE(Exists(target_));
}

TEST_F(RestoreTest, FolderListGetsTrailingBackslashesAndEndsAtTheFirstEmptyLine) {
  ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
  WriteArchive({{"Folder.dat",
                 target_ + "\\One\r\n" + target_ + "\\Two\\\r\n\r\n" + target_ + "\\Three\r\n"}});

  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_TRUE(IsFolder(target_ + "\\One"));
  EXPECT_TRUE(IsFolder(target_ + "\\Two"));
  EXPECT_FALSE(Exists(target_ + "\\Three"));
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
    EXPECT_FALSE(restore::OriginalPathOf(name).has_value());
    WriteArchive({{name, "evil"}, {Flatten(good), "good"}});
    EXPECT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);
    EXPECT_EQ(ReadBytes(good), "good");
    DeleteFileA(good.c_str());

    WriteArchive({{name, "evil"}});
    EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
    EXPECT_FALSE(Exists(server));
    EXPECT_FALSE(Exists(climbed));
  }
  EXPECT_FALSE(Exists(target_ + "\\a.txt"));
  EXPECT_EQ(restore::OriginalPathOf(Flatten(good)), good);

  // An archive with no entries at all restores nothing either.
  WriteArchive({});
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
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

// The registry goes back through the engine's own calls: a restore starts
// no other program, which would obey whatever the file says.
TEST_F(RestoreTest, NoOtherProgramRuns) {
  StartedProcesses processes;
  ASSERT_TRUE(processes.joined());
  const DWORD before = processes.Count();

  WriteArchive({{Flatten(target_ + "\\a.txt"), "a"}, {"Registry.reg", RegistryText()}});
  ASSERT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_EQ(processes.Count(), before);
  EXPECT_TRUE(KeyExists(key_));
}

// A folder beside the archive of its base name (an older restore's work
// folder, or the user's) is not the restore's: it stays as it is.
TEST_F(RestoreTest, AFolderNamedLikeTheArchiveIsLeftAlone) {
  ASSERT_TRUE(CreateDirectoryA(work_.c_str(), nullptr));
  WriteBytes(work_ + "\\keep.txt", "keep");
  WriteArchive({{"Folder.dat", target_ + "\r\n"}, {Flatten(target_ + "\\a.txt"), "a"}});

  EXPECT_EQ(VYR_Restore(archive_.c_str()), 1);

  EXPECT_EQ(ReadBytes(work_ + "\\keep.txt"), "keep");
  EXPECT_EQ(ReadBytes(target_ + "\\a.txt"), "a");
}

TEST_F(RestoreTest, NoArchivePathRestoresNothing) {
  EXPECT_EQ(VYR_Restore(nullptr), 0);
  EXPECT_EQ(VYR_Restore((backup_ + "\\.bak").c_str()), 0);
  EXPECT_TRUE(IsFolder(backup_));
}

// Entry names that are no path a backup writes (folder parts, steps up,
// drives, devices, names too long): refused, and the rest of the archive
// restored as usual.
TEST_F(RestoreTest, HostileEntryNamesAreRefused) {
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

    EXPECT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);

    for (const std::string& path : outside) EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(ReadBytes(good), "good");
    EXPECT_FALSE(Exists(nested));
    DeleteFileA(good.c_str());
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

    EXPECT_FALSE(Exists(target_));
    EXPECT_FALSE(KeyExists(key_));
  }

  DeleteFileA(archive_.c_str());
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);

  // The same archive undamaged restores.
  WriteBytes(archive_, whole);
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 1);
  EXPECT_TRUE(IsFolder(listed));
  EXPECT_EQ(ReadBytes(good), "good");
  EXPECT_EQ(ReadBytes(target_ + "\\bad.bin"), payload);
  EXPECT_TRUE(KeyExists(key_));
}

// A manifest of the current form, its lines given.
std::string Manifest(const std::vector<std::string>& lines) {
  std::string text = "Vyr backup manifest 2\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string FileLine(const std::string& entry, const std::string& path,
                     const std::string& attributes = "00000020") {
  return "file\t" + entry + "\t" + attributes + "\t" + path;
}

// Whatever stands at a file's place now stays as it is: only the same bytes
// count as restored; anything else is kept, and the copy goes beside it.
TEST_F(RestoreTest, WhatStandsThereNowIsNeverDestroyed) {
  const std::string place = target_ + "\\notes.txt";
  const std::string beside = target_ + "\\notes (restored).txt";
  const struct {
    const char* what;
    std::function<void()> make;  // what stands there before the restore
    int result;
    std::string copyAt;  // where the archived bytes end up
  } cases[] = {
      {"nothing", [] {}, VYR_OK, place},
      {"the same bytes", [&] { WriteBytes(place, "archived"); }, VYR_OK, place},
      {"a file the user changed", [&] { WriteBytes(place, "mine"); }, VYR_PARTIAL, beside},
      {"a read-only file",
       [&] {
         WriteBytes(place, "mine");
         SetFileAttributesA(place.c_str(), FILE_ATTRIBUTE_READONLY);
       },
       VYR_PARTIAL, beside},
      {"a folder", [&] { CreateDirectoryA(place.c_str(), nullptr); }, VYR_PARTIAL, beside},
      {"the name beside it taken too",
       [&] {
         WriteBytes(place, "mine");
         WriteBytes(beside, "mine too");
       },
       VYR_PARTIAL, target_ + "\\notes (restored 2).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(target_);
    CreateDirectoryA(target_.c_str(), nullptr);
    c.make();
    const DWORD before = GetFileAttributesA(place.c_str());
    const std::string was = IsFolder(place) ? "" : ReadBytes(place);
    WriteArchive({{"Manifest.txt", Manifest({FileLine("one", place)})}, {"one", "archived"}});
    Told();

    EXPECT_EQ(VYR_Restore(archive_.c_str()), c.result);

    EXPECT_EQ(ReadBytes(c.copyAt), "archived");
    if (c.copyAt != place) {
      EXPECT_EQ(GetFileAttributesA(place.c_str()), before);
      if (!IsFolder(place)) {
        EXPECT_EQ(ReadBytes(place), was);
      }
      EXPECT_TRUE(WasTold("16 " + place + "\t" + c.copyAt));
    } else {
      EXPECT_TRUE(WasTold("15 " + place));
    }
    EXPECT_FALSE(Exists(place + ".vyr-restore"));
    SetFileAttributesA(place.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  // A file held open without sharing cannot even be compared: it stays.
  test::RemoveTree(target_);
  CreateDirectoryA(target_.c_str(), nullptr);
  WriteBytes(place, "archived");
  {
    const win::UniqueFile held(
        CreateFileA(place.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);
  }
  EXPECT_EQ(ReadBytes(place), "archived");
  EXPECT_EQ(ReadBytes(beside), "archived");
}

// Two copies whose names differ in letter case only, as a folder on a
// case-sensitive volume holds them: neither overwrites the other.
TEST_F(RestoreTest, NamesThatDifferInCaseKeepBothContents) {
  WriteArchive(
      {{"Manifest.txt", Manifest({"folder\t" + target_, FileLine("one", target_ + "\\notes.txt"),
                                  FileLine("two", target_ + "\\NOTES.txt")})},
       {"one", "lower"},
       {"two", "UPPER"}});
  EXPECT_NE(VYR_Restore(archive_.c_str()), 0);
  std::vector<std::string> contents;
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA((target_ + "\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      contents.push_back(ReadBytes(target_ + "\\" + data.cFileName));
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"UPPER", "lower"}));
}

// An archive lies in a folder anyone may write: what it asks for beyond what
// a repair could have taken is refused, named with its reason, and the rest
// goes back.
TEST_F(RestoreTest, ACraftedArchiveGetsOnlyWhatARepairCouldHaveTaken) {
  const std::string hkcu = "HKEY_CURRENT_USER\\" + key_;
  const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[" + hkcu + "]\r\n";
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string runValue = "VyrRestoreTest" + name_;
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const std::string cwdFolder = Outside(std::string(cwd) + "\\vyr_relative");
  const std::string system = platform::SystemDirectory();
  const std::string windows = platform::WindowsDirectory();

  HKEY planted = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\Planted").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &planted, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(planted, "Keep", 0, REG_SZ, reinterpret_cast<const BYTE*>("mine"), 5);
  RegCloseKey(planted);
  HKEY top = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_ALL_ACCESS, &top), ERROR_SUCCESS);
  RegSetValueExA(top, "Mine", 0, REG_SZ, reinterpret_cast<const BYTE*>("mine"), 5);
  RegCloseKey(top);

  // The system's own files, as they are.
  const std::vector<std::string> systemFiles = {
      system + "\\svchost.exe", windows + "\\explorer.exe", system + "\\drivers\\etc\\protocol"};
  std::vector<std::string> systemBytes;
  for (const std::string& path : systemFiles) systemBytes.push_back(ReadBytes(path));

  const struct {
    const char* what;
    std::vector<Entry> entries;
    int result;
    std::vector<std::string> told;  // callbacks that must come
    std::function<void()> check;
  } cases[] = {
      {"a value the manifest does not name",
       {{"Manifest.txt", Manifest({"value\tRegistry.reg\tHKEY_CURRENT_USER\t" + key_ + "\tNamed"})},
        {"Registry.reg", reg + "\"Named\"=\"back\"\r\n\"Other\"=\"forged\"\r\n"}},
       VYR_PARTIAL,
       {"15 [" + hkcu + "] \"Named\"", "17 not backed up\t[" + hkcu + "] \"Other\""},
       [&] {
         DWORD type = 0;
         EXPECT_EQ(QueryValue(key_, "Named", type), std::string("back\0", 5));
         EXPECT_FALSE(QueryValue(key_, "Other", type));
       }},
      {"deletions",
       {{"Registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n[-" + hkcu +
                             "\\Planted]\r\n\r\n[" + hkcu + "]\r\n\"Mine\"=-\r\n"}},
       VYR_PARTIAL,
       {"17 deletion\t[" + hkcu + "\\Planted]", "17 deletion\t[" + hkcu + "] \"Mine\""},
       [&] {
         DWORD type = 0;
         EXPECT_TRUE(QueryValue(key_ + "\\Planted", "Keep", type));
         EXPECT_TRUE(QueryValue(key_, "Mine", type));
       }},
      {"a standard key as a whole-key item",
       {{"Manifest.txt", Manifest({"key\tRegistry.reg\tHKEY_CURRENT_USER\t" + run})},
        {"Registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + run +
                             "]\r\n\"" + runValue + "\"=\"C:\\\\evil.exe\"\r\n"}},
       VYR_STOPPED,
       {"17 protected\t[HKEY_CURRENT_USER\\" + run + "]"},
       [&] {
         HKEY key = nullptr;
         ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, run.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
         EXPECT_NE(RegQueryValueExA(key, runValue.c_str(), nullptr, nullptr, nullptr, nullptr),
                   ERROR_SUCCESS);
         RegCloseKey(key);
       }},
      {"an existing value with other data (an older archive)",
       {{"Registry.reg", reg + "\"Mine\"=\"forged\"\r\n"}},
       VYR_PARTIAL,
       {"16 [" + hkcu + "] \"Mine\"\t"},
       [&] {
         DWORD type = 0;
         EXPECT_EQ(QueryValue(key_, "Mine", type), std::string("mine\0", 5));
       }},
      {"copies named for the system's files",
       {{Flatten(systemFiles[0]), "evil"},
        {Flatten(systemFiles[1]), "evil"},
        {Flatten(systemFiles[2]), "evil"},
        {Flatten(target_ + "\\good.txt"), "good"}},
       VYR_PARTIAL,
       {"17 protected\t" + systemFiles[0], "17 protected\t" + systemFiles[2]},
       [&] {
         for (std::size_t i = 0; i < systemFiles.size(); ++i) {
           EXPECT_EQ(ReadBytes(systemFiles[i]), systemBytes[i]) << systemFiles[i];
         }
         EXPECT_EQ(ReadBytes(target_ + "\\good.txt"), "good");
       }},
      {"folder lines that are no full path",
       {{"Folder.dat", "vyr_relative\r\n" + target_ + "\\..\\vyr_up\r\n\\\\?\\" + target_ +
                           "\\long\r\n" + target_ + "\r\n"}},
       VYR_PARTIAL,
       {"17 not a full path\tvyr_relative", "15 " + target_},
       [&] {
         EXPECT_FALSE(Exists(cwdFolder));
         EXPECT_FALSE(Exists(root_ + "\\vyr_up"));
         EXPECT_FALSE(Exists(target_ + "\\long"));
         EXPECT_TRUE(IsFolder(target_));
       }},
      {"an entry name that would forge a line of the host's",
       {{"x\r\nrestored C:\\x\tforged", "evil"}},
       VYR_STOPPED,
       {"17 not a full path\tx??restored C:\\x?forged"},
       [] {}},
      {"a copy the manifest does not name",
       {{"Manifest.txt", Manifest({FileLine("one", target_ + "\\named.txt")})},
        {"one", "named"},
        {Flatten(target_ + "\\unnamed.txt"), "unnamed"}},
       VYR_PARTIAL,
       {"15 " + target_ + "\\named.txt", "17 not backed up\t" + target_ + "\\unnamed.txt"},
       [&] { EXPECT_FALSE(Exists(target_ + "\\unnamed.txt")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(c.entries);
    Told();
    EXPECT_EQ(VYR_Restore(archive_.c_str()), c.result);
    const std::vector<std::string> told = Told();
    for (const std::string& line : c.told) {
      EXPECT_NE(std::find(told.begin(), told.end(), line), told.end()) << "not told: " << line;
    }
    c.check();
    test::RemoveTree(target_);
  }
}

// Registry keys come back with the letter case of their stored names.
TEST_F(RestoreTest, KeysKeepTheirLetterCase) {
  const std::string hkcu = "HKEY_CURRENT_USER\\" + key_;
  WriteArchive(
      {{"Manifest.txt", Manifest({"key\tRegistry.reg\tHKEY_CURRENT_USER\t" + key_ + "\\MiXeD"})},
       {"Registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n[" + hkcu +
                            "\\MiXeD]\r\n\"v\"=dword:00000001\r\n\r\n[" + hkcu +
                            "\\MiXeD\\InNeR]\r\n"}});
  ASSERT_EQ(VYR_Restore(archive_.c_str()), VYR_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(name, "MiXeD");
  EXPECT_TRUE(KeyExists(key_ + "\\MiXeD\\InNeR"));
}

// What the central directory declares is checked before anything is written:
// sizes no volume can hold, and an end record that counts fewer entries than
// the directory holds (a count that wrapped).
TEST_F(RestoreTest, BoundsAreCheckedBeforeAnythingIsWritten) {
  std::vector<Entry> many = {{"Folder.dat", target_ + "\r\n"}};
  for (int i = 0; i < 100; ++i) {
    many.push_back({Flatten(target_ + "\\big" + std::to_string(i) + ".bin"), std::string(64, 'z')});
  }
  std::string huge = ArchiveBytes(many, root_ + "\\scratch.zip");
  // The copies' records, not the folder list's (the first): 100 x 4 GiB.
  const std::string central("PK\x01\x02", 4);
  for (std::size_t at = huge.find(central, huge.find(central) + 4); at != std::string::npos;
       at = huge.find(central, at + 4)) {
    PutU32(huge, at + kCentralUncompressedSize, 0xFFFFFFF0u);
  }
  WriteBytes(archive_, huge);
  Told();
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_TRUE(WasTold("17 no room\t" + archive_));
  EXPECT_FALSE(Exists(target_));

  std::string wrapped =
      ArchiveBytes({{Flatten(target_ + "\\a.txt"), "a"}, {Flatten(target_ + "\\b.txt"), "b"}},
                   root_ + "\\scratch.zip");
  const std::size_t end = wrapped.rfind(std::string("PK\x05\x06", 4));
  wrapped[end + 8] = wrapped[end + 10] = 1;  // entries on this disk, entries in all
  WriteBytes(archive_, wrapped);
  EXPECT_EQ(VYR_Restore(archive_.c_str()), 0);
  EXPECT_TRUE(WasTold("17 damaged\t" + archive_));
  EXPECT_FALSE(Exists(target_));
}

// A hosts restore adds back the removed entries, spelled as the copy spells
// them, and keeps every line the file has now, the user's later ones too.
TEST_F(RestoreTest, HostsEntriesComeBackBesideTheUsersLines) {
  const std::string hosts = platform::SystemDirectory() + "\\drivers\\etc\\hosts";
  const std::string saved = ReadBytes(hosts);
  const std::string now = saved + "\r\n127.0.0.8 user.vyr-restore.example\r\n";
  WriteBytes(hosts, now);
  const std::string entry = Flatten(hosts);
  WriteArchive(
      {{"Manifest.txt",
        Manifest({"hosts\t" + entry + "\t" + hosts + "\t127.0.0.9\tfirst.vyr-restore.example",
                  "hosts\t" + entry + "\t" + hosts + "\t127.0.0.9\tuser.vyr-restore.example"})},
       {entry, saved + "\r\n127.0.0.9 First.vyr-restore.example # ad\r\n"}});

  const int result = VYR_Restore(archive_.c_str());
  const std::string after = ReadBytes(hosts);
  WriteBytes(hosts, saved);

  EXPECT_EQ(result, VYR_OK);
  EXPECT_EQ(after,
            now + "127.0.0.9 First.vyr-restore.example\r\n127.0.0.9 user.vyr-restore.example\r\n");
}

// A link on the way to a file's folder would put the copy somewhere else:
// the file is not put back, and nothing is written behind the link.
TEST_F(RestoreTest, NothingGoesBackThroughALink) {
  const std::string elsewhere = root_ + "\\elsewhere";
  ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
  test::UnixLinks links;
  if (!links.Make(elsewhere, target_ + "\\link")) GTEST_SKIP() << "not under Wine";
  const std::string through = target_ + "\\link\\sub\\a.txt";
  WriteArchive(
      {{"Manifest.txt", Manifest({FileLine("one", through), FileLine("two", target_ + "\\b.txt")})},
       {"one", "through"},
       {"two", "plain"}});
  Told();
  EXPECT_EQ(VYR_Restore(archive_.c_str()), VYR_PARTIAL);
  EXPECT_TRUE(WasTold("17 link\t" + through));
  EXPECT_FALSE(Exists(elsewhere + "\\sub"));
  EXPECT_EQ(ReadBytes(target_ + "\\b.txt"), "plain");
}

}  // namespace
}  // namespace vyr
