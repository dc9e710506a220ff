// Packing a staging folder into the backup archive.
#include "engine/repair/backup.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/platform/handles.h"
#include "engine/repair/backup_paths.h"
#include "engine/repair/zip/zip_writer.h"

namespace vyr {

namespace {

zip::DosTime ModificationTime(const FILETIME& written) {
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&written, &local)) return zip::DosTime{};
  return zip::DosTimeFromLocalFileTime(static_cast<uint64_t>(local.dwHighDateTime) << 32 |
                                       local.dwLowDateTime);
}

int Archive(std::string_view stagingFolder, std::string_view archivePath) {
  if (stagingFolder.empty() || archivePath.empty() ||
      stagingFolder.find('\0') != std::string_view::npos ||
      archivePath.find('\0') != std::string_view::npos) {
    return 0;
  }
  const std::string folder = backup::FolderWithBackslash(stagingFolder);
  const std::string pattern = folder + "*.*";
  WIN32_FIND_DATAA data;
  platform::UniqueFind find(FindFirstFileA(pattern.c_str(), &data));
  if (!find) return 0;

  // Opened with the first file, so that an empty folder leaves no archive.
  zip::ZipWriter writer;
  bool opened = false;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!opened) {
      if (!writer.Create(std::string(archivePath))) return 0;
      opened = true;
    }
    // A copy that cannot be read is left out; a failure of the archive
    // itself makes every later call fail, Finish included.
    writer.AddFile(folder + data.cFileName, data.cFileName, ModificationTime(data.ftLastWriteTime));
  } while (FindNextFileA(find.get(), &data));
  find.reset();

  if (!opened || writer.EntryCount() == 0) return 0;  // the writer drops its temporary
  return writer.Finish() ? 1 : 0;
}

}  // namespace

int ArchiveBackupFolder(std::string_view stagingFolder, std::string_view archivePath) {
  try {
    return Archive(stagingFolder, archivePath);
  } catch (...) {
    // Memory ran out building a path: the writer, unwound, dropped its
    // temporary; no archive, the staging folder as it was.
    return 0;
  }
}

}  // namespace vyr
