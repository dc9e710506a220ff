// Restoring one backup archive: its entries are unpacked into a work folder
// beside the archive, the removed folders listed in "Folder.dat" are made
// again, "Registry.reg" is imported by the registry editor, every flattened
// file copy goes back to the path its name encodes, and the work folder is
// deleted.
#pragma once

#include <string>
#include <vector>

namespace vyr {

// VYR_Restore. 1 when the restore ran through. 0 when nothing is restored:
// no work folder can be derived from the path or it already exists, or the
// archive cannot be opened or read in full (no work folder is left then); and
// 0 when a "Folder.dat" exists but cannot be opened (the work folder stays).
int RestoreBackup(const std::string& archivePath);

// {archive folder}\{archive name up to its last dot}; empty when that name
// would be empty (the work folder is deleted at the end, so it must never be
// the archive's own folder).
std::string WorkFolderFor(const std::string& archivePath);

// Creates `workFolder`, which must not exist yet, and unpacks every entry
// into it under its bare file name; entries whose names cannot be a file
// there (device names, ":", too long for the path limits) and folder entries
// are skipped. All or nothing:
// false when the archive cannot be opened, the folder cannot be created, or
// an entry fails its checks (size, CRC, damage), declares more than the free
// space of the volume or cannot be written; no work folder is left then.
bool ExtractBackupArchive(const std::string& workFolder, const std::string& archivePath);

// The files of the work folder that go back to their places: every plain
// file except exactly "Folder.dat" and "Registry.reg" (letter case counts).
std::vector<std::string> BackedUpFileNames(const std::string& workFolder);

// Copies {workFolder}\{flattenedName} to the path the name encodes ("%dir%"
// is "\", the first component a drive letter), creating the missing folders
// up to the file's own. A name that does not start with a drive letter, or
// has an empty component, is not restored.
void CopyBackToOriginal(const std::string& workFolder, const std::string& flattenedName);

}  // namespace vyr
