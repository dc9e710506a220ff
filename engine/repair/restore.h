// Restoring one backup archive: its entries are unpacked into a work folder
// beside the archive, the removed folders are made again, "Registry.reg" and
// "Registry64.reg" are imported into their views, every file copy goes back,
// the removals still deferred for what came back are cancelled, and the work
// folder is deleted. An archive with a manifest ("Manifest.txt") is restored
// by what it names: its folders and files under their exact names, the files
// with their attributes. An older archive is restored by "Folder.dat" and
// the paths its flattened copy names encode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fix_script.h"

namespace vyr {

// VYR_Restore. True when the restore ran through. False when nothing is restored:
// no work folder can be derived from the path or it already exists, the
// archive cannot be opened or read in full (no work folder is left then), or
// it holds no backup content at all (no folder list, no registry file and no
// copy whose name is a path to restore), or its manifest cannot be read or
// does not begin with its header (no work folder is left then either); and
// false when an older archive's "Folder.dat" exists but cannot be opened (the
// work folder stays).
bool RestoreBackup(const std::string& archivePath);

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
// file except exactly "Folder.dat", "Registry.reg" and "Registry64.reg"
// (letter case counts).
std::vector<std::string> BackedUpFileNames(const std::string& workFolder);

// The path a flattened name encodes ("%dir%" is "\", the first component a
// drive letter). nullopt for a name that cannot be a backed-up path: no
// drive letter first, an empty component, "." or "..", a device name, or a
// character no file name holds.
std::optional<std::string> OriginalPathOf(const std::string& flattenedName);

// True for a drive-absolute path ("X:\" and one plain name at least) whose
// every component is a plain name (as OriginalPathOf demands), in UTF-8.
bool IsRestorablePath(std::string_view path);

// Copies {workFolder}\{flattenedName} to the path OriginalPathOf(flattenedName)
// names on this machine (RestoredPath), creating the missing folders up to
// the file's own. The path written, or
// nullopt when the name is not restored or the copy failed.
std::optional<std::string> CopyBackToOriginal(const std::string& workFolder,
                                              const std::string& flattenedName);

// ---- what a restore brought back (restore_cancel.cpp) ----------------------

struct RestoredKey {
  uint32_t root = 0;
  std::string path;
  std::vector<std::string> values;  // value names; "" is the default value
};

struct RestoredObjects {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<RestoredKey> keys;
};

// The keys and value names of a registry file (a version 5 file in UTF-16,
// or a REGEDIT4 file): "[ROOT\path]" lines and the names of the value lines
// under them. Lines of any other form are passed over.
std::vector<RestoredKey> RegFileKeys(std::string_view fileBytes);

// True when carrying out `op` would remove or change something the restore
// brought back: a deleted file that came back, a deleted folder that came
// back or holds what came back, a deleted key that came back or holds a key
// that did, a deleted or rewritten value that came back.
bool UndoesRestore(const FixScriptOp& op, const RestoredObjects& restored);

// Removes every line of this host's fix script that UndoesRestore, rewriting
// the script in one rename (deleting it when no line is left), and takes the
// clearance of every item of the engine's Findings that it names, dropping
// them from the pending repairs: nothing deferred removes what came back.
void CancelDeferredRemovals(const RestoredObjects& restored);

}  // namespace vyr
