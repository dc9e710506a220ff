// What a host shows of a backup archive before a restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/repair/zip/zip_writer.h"
#include "tools/host/backup_contents.h"
#include "tools/host/host_error.h"

namespace vyr::host {
namespace {

namespace fs = std::filesystem;

// Writes small ZIP archives into a temporary folder, hands their bytes to the backup reader and
// checks the item list, the manifest version and the error texts that come back. SetUp must run
// first, since Archive writes into the folder it creates, and TearDown removes that folder with
// whatever is left in it. Archive uses one file name for each call and returns the bytes, so a
// test can hold several archives although they shared a file. Only the check for a missing file
// goes through a path; the others read from memory.
class BackupContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the folder name, so two tests of this fixture running at once
    // in separate processes do not delete each other's files.
    dir_ = fs::temp_directory_path() /
           ("vyr-contents-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed before TearDown leaves its folder behind; it is emptied here so that
    // old files cannot mix in.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The bytes of an archive of these entries.
  std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string path = (dir_ / "a.bak").string();
    zip::ZipWriter writer;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_TRUE(writer.Create(path));
    for (const auto& [name, data] : entries) {
      EXPECT_TRUE(writer.AddMemory(data, name, zip::DosTime{}, zip::Method::kDeflate)) << name;
    }
    // Finish has to come before the read, because a ZIP file ends with the directory that lists
    // its entries.
    EXPECT_TRUE(writer.Finish());
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(BackupContentsTest, TheManifestNamesEveryObjectAsTheRestoreDoes) {
  const std::string manifest =
      "Vyr backup manifest 2\r\n"
      "folder\tC:\\t\\tree\r\n"
      "file\tC%dir%t%dir%a.exe\t00000020\tC:\\t\\a.exe\r\n"
      "key\tRegistry.reg\tHKEY_CURRENT_USER\tSoftware\\Bad\r\n"
      "value\tRegistry64.reg\tHKEY_LOCAL_MACHINE\tSoftware\\Run\tBad%09Name\r\n"
      "default\tRegistry.reg\tHKEY_CLASSES_ROOT\tBad.File\r\n"
      "hosts\thosts\tC:\\windows\\system32\\drivers\\etc\\hosts\t1.2.3.4\tads.example\r\n"
      "unknown\tline\r\n";
  // The registry files and the hosts copy are named in the manifest but not packed, so these items
  // can come from the manifest lines alone.
  const BackupContents c = ReadBackupContentsFromMemory(
      Archive({{"Manifest.txt", manifest}, {"C%dir%t%dir%a.exe", "copy"}}));
  EXPECT_EQ(c.manifestVersion, 2);
  // The order is not the manifest's: the hosts line stands after the registry lines there but
  // before them here. The unknown line adds no item and raises no error.
  EXPECT_EQ(c.items,
            (std::vector<BackupItem>{
                {"folder", "C:\\t\\tree"},
                {"file", "C:\\t\\a.exe"},
                {"hosts entry", "C:\\windows\\system32\\drivers\\etc\\hosts: 1.2.3.4 ads.example"},
                {"key", "[HKEY_CURRENT_USER\\Software\\Bad]"},
                // A TAB in a name shows as "?": it cannot split a host's fields.
                {"value", "[HKEY_LOCAL_MACHINE\\Software\\Run] \"Bad?Name\" (64-bit)"},
                {"value", "[HKEY_CLASSES_ROOT\\Bad.File] @"},
            }));
}

TEST_F(BackupContentsTest, AnOlderArchiveTellsItsFoldersAndEntryNames) {
  const BackupContents c = ReadBackupContentsFromMemory(
      Archive({{"Folder.dat", "C:\\t\\tree\r\n\r\nC:\\t\\tree\\deep\r\n"},
               {"C%dir%t%dir%a.exe", "copy"},
               {"Registry.reg", "REGEDIT4\r\n"}}));
  // Version 0 stands for an archive that has no Manifest.txt.
  EXPECT_EQ(c.manifestVersion, 0);
  // The blank line in Folder.dat gives no item, Registry.reg is not listed, and the entry name
  // keeps its %dir% marks instead of being turned into a path.
  EXPECT_EQ(c.items, (std::vector<BackupItem>{{"folder", "C:\\t\\tree"},
                                              {"folder", "C:\\t\\tree\\deep"},
                                              {"entry", "C%dir%t%dir%a.exe"}}));
}

TEST_F(BackupContentsTest, AHugeManifestIsListedOnlyInPart) {
  std::string manifest = "Vyr backup manifest 2\n";
  const std::size_t objects = kMaxListedItems + 5;
  for (std::size_t i = 0; i < objects; ++i) manifest += "folder\tC:\\f" + std::to_string(i) + "\n";
  const BackupContents c = ReadBackupContentsFromMemory(Archive({{"Manifest.txt", manifest}}));
  EXPECT_EQ(c.items.size(), kMaxListedItems);
  EXPECT_EQ(c.notListed, 5u);
  // Objects count from 0, so the last one listed has the number kMaxListedItems - 1: the first
  // ones are kept and the five at the end are only counted.
  EXPECT_EQ(c.items.back().object, "C:\\f" + std::to_string(kMaxListedItems - 1));
}

TEST_F(BackupContentsTest, WhatIsNoBackupOrIsDamagedIsAnError) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"not a ZIP archive", "plain text, no archive", "is damaged, or is no backup archive"},
      {"no header", Archive({{"Manifest.txt", "folder\tC:\\x\r\n"}}),
       "does not begin with its header"},
      {"two manifests",
       Archive({{"Manifest.txt", "Vyr backup manifest 2\r\n"},
                {"Manifest.txt", "Vyr backup manifest 2\r\n"}}),
       "holds Manifest.txt twice"},
  };
  for (const Case& c : cases) {
    try {
      ReadBackupContentsFromMemory(c.bytes);
      // Reached only when nothing was thrown. ADD_FAILURE records that and lets the remaining
      // cases run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  EXPECT_THROW(ReadBackupContents((dir_ / "missing.bak").string()), HostError);
}

}  // namespace
}  // namespace vyr::host
