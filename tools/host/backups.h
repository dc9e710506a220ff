// The backup archives of a backup root, as every host lists them: the name
// the engine gives an archive, and the archives of a folder newest first.
// Reads only the folder's listing; needs no engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyr::host {

// What an archive's name "%Y%m%d%H%M%S_<threat name>.bak" tells; a second
// archive of the same name and second is "%Y%m%d%H%M%S-2_<threat name>.bak",
// and so on.
struct BackupName {
  std::optional<std::string> timeStamp;  // "YYYY-MM-DDTHH:MM:SS", local time
  int number = 0;                        // 1, 2 ... within its second; 0 without a time stamp
  std::string threatName;                // as made safe for a file name
};

// The name of an archive, its ".bak" ending included. Without a valid time
// stamp prefix the threat name is the whole name before ".bak".
BackupName ParseBackupName(const std::string& fileName);

struct BackupArchive {
  std::string file;  // the file name, "....bak"
  std::string path;  // the folder and the file name
  BackupName name;
  uint64_t size = 0;  // in bytes
};

// The folder as ListBackups names it: without trailing slashes (a drive
// root keeps its own).
std::string BackupFolder(const std::string& folder);

// The archives (files ending in ".bak") of a backup root: newest first, then
// the higher number first; names without a time stamp last. HostError when
// the folder is missing, is no folder, or cannot be listed.
std::vector<BackupArchive> ListBackups(const std::string& folder);

// The archive `file` of a backup root: a plain name that ListBackups lists
// there, nothing else (no path, no other file of the folder). HostError
// naming why when there is no such archive.
BackupArchive ListedBackup(const std::string& folder, const std::string& file);

// Deletes the archive `file` of a backup root (ListedBackup): a plain name that ListBackups
// lists there, nothing else (no path, no other file of the folder). Its
// restore is then impossible; the caller asks the user first. HostError
// naming why when it is no such archive or cannot be deleted.
void DeleteBackup(const std::string& folder, const std::string& file);

}  // namespace vyr::host
