// Packing a staging folder into the backup archive.

#include <cstdint>
#include <string>

#include "common/win/folder.h"
#include "common/win/handles.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/backup_paths.h"
#include "engine/repair/zip/zip_verify.h"
#include "engine/repair/zip/zip_writer.h"

namespace vyr {

namespace {

zip::DosTime ModificationTime(const FILETIME& written) {
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&written, &local)) return zip::DosTime{};
  return zip::DosTimeFromLocalFileTime(static_cast<uint64_t>(local.dwHighDateTime) << 32 |
                                       local.dwLowDateTime);
}

// What a full disk leaves of an archive is not worth writing at all.
uint64_t FreeSpaceOf(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(backup::FolderWithBackslash(folder).c_str(), &available, nullptr,
                           nullptr)) {
    return UINT64_MAX;
  }
  return available.QuadPart;
}

// Starts the archive under the temporary of the first free name: neither the
// name nor its temporary may exist, and the temporary is created only if it
// is still absent, so another repair of the same name and second, even in
// another process, never shares it.
bool CreateUnderFreeName(zip::ZipWriter& writer, std::string_view backupRoot,
                         std::string_view timeStamp, std::string_view threatName, int& number) {
  zip::WriterOptions options;
  options.createNew = true;
  options.maxArchiveSize = FreeSpaceOf(std::string(backupRoot));
  for (; number <= kMaxArchiveNumber; ++number) {
    const std::string path = ArchivePathFor(backupRoot, timeStamp, threatName, number);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const zip::Result created = writer.Create(path, options);
    if (created) return true;
    if (created.status != zip::Status::kAlreadyExists) return false;
  }
  return false;
}

std::optional<VerifiedArchive> Archive(std::string_view stagingFolder, std::string_view backupRoot,
                                       std::string_view timeStamp, std::string_view threatName) {
  if (stagingFolder.empty() || backupRoot.empty() ||
      stagingFolder.find('\0') != std::string_view::npos ||
      backupRoot.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string folder = backup::FolderWithBackslash(stagingFolder);
  // Opened with the first file, so that an empty folder leaves no archive.
  zip::ZipWriter writer;
  int number = 1;
  bool opened = false;
  WIN32_FIND_DATAA data;
  for (win::FolderListing listing(folder + "*.*"); listing.Next(data);) {
    if (win::IsFolder(data)) continue;
    if (!opened) {
      if (!CreateUnderFreeName(writer, backupRoot, timeStamp, threatName, number)) {
        return std::nullopt;
      }
      opened = true;
    }
    // A copy that cannot be read is left out (the items it belongs to are
    // not removed); a failure of the archive itself makes every later call
    // fail, Close included.
    writer.AddFile(folder + data.cFileName, data.cFileName, ModificationTime(data.ftLastWriteTime));
  }
  if (!opened || writer.EntryCount() == 0) return std::nullopt;  // the writer drops its temporary

  if (!writer.Close()) return std::nullopt;
  // Read back from the disk before anything is removed on its strength.
  if (!zip::VerifyArchive(writer.TempPath(), writer.Entries())) return std::nullopt;
  VerifiedArchive archive;
  for (const zip::ZipWriter::Entry& entry : writer.Entries()) archive.entries.push_back(entry.name);
  for (; number <= kMaxArchiveNumber; ++number) {
    archive.path = ArchivePathFor(backupRoot, timeStamp, threatName, number);
    const zip::Result published = writer.Publish(archive.path);
    if (published) return archive;
    if (published.status != zip::Status::kAlreadyExists) break;
  }
  return std::nullopt;  // the writer drops its temporary
}

}  // namespace

std::optional<VerifiedArchive> ArchiveBackupFolder(std::string_view stagingFolder,
                                                   std::string_view backupRoot,
                                                   std::string_view timeStamp,
                                                   std::string_view threatName) {
  try {
    return Archive(stagingFolder, backupRoot, timeStamp, threatName);
  } catch (...) {
    // Memory ran out building a path: the writer, unwound, dropped its
    // temporary; no archive, the staging folder as it was.
    return std::nullopt;
  }
}

}  // namespace vyr
