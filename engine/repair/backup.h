// The backup a repair keeps of what it removes: flattened file copies, the
// folder list and the registry export in a staging folder, packed into one
// ZIP archive under the backup root. The restore reads the same formats back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/backup_format.h"
#include "common/win/exact_object.h"
#include "engine/model/findings.h"

namespace vyr {

// The registry file of the objects of `view`.
constexpr std::string_view RegistryFileNameFor(Wow64View view) {
  return view == Wow64View::k64 ? kRegistry64FileName : kRegistryFileName;
}

// What became of one object's copy.
enum class CopyResult {
  kCopied,     // its whole state is in the staging folder
  kAbsent,     // there is no such object: nothing to copy, nothing to lose
  kIncomplete  // some of it could not be read or written: it must not be removed
};

// ---- staging folder and archive names (backup_names.cpp) -------------------

// Longest threat name part of a staging folder or archive name: the archive's
// file name ({time stamp}-{n}_{name}.bak) and the writer's temporary beside
// it ({...}.bak.part) then stay within the 255 characters of one name.
inline constexpr std::size_t kMaxBackupNameBytes = 226;

// Archives of one root, one name and one second are told apart by a counter:
// the first is {stamp}_{name}.bak, the next {stamp}-2_{name}.bak, and so on.
inline constexpr int kMaxArchiveNumber = 9999;

// The threat name as one file-name component that cannot name anything but a
// child of the folder it is joined to: \ / : * ? " < > | and control bytes
// become '_' (double-byte characters of the system code page stay whole),
// the name is cut to kMaxBackupNameBytes, trailing dots and blanks go, an
// empty result (also from "." and "..") becomes "_", leading dots become '_'
// too, and a reserved device name (CON, NUL, COM1, LPT1 ..., with or without
// extension) gets a '_' in front.
std::string SafeThreatName(std::string_view threatName);

// Creates the backup root (one level) and {backupRoot}\{safe name}, and gives
// that folder with a trailing backslash. A folder of that name that is
// already there is reused only when it holds nothing but backup files (a
// leftover of an interrupted repair); otherwise {safe name}_2, _3 ... is
// tried. nullopt when the backup root is empty or no folder could be made.
std::optional<std::string> MakeStagingFolder(std::string_view backupRoot,
                                             std::string_view threatName);

// {backupRoot}\{timeStamp}{safe name}.bak for number 1; for a higher number
// the number goes between the time stamp and its closing '_'
// ({stamp}-{number}_{name}.bak). Empty for an empty backup root. Characters
// a name cannot hold are replaced in the time stamp too.
std::string ArchivePathFor(std::string_view backupRoot, std::string_view timeStamp,
                           std::string_view threatName, int number = 1);

// Deletes a staging folder that MakeStagingFolder gave, with its content.
// Refused (0, nothing touched) when the folder holds anything but backup
// files: a subfolder, or a file that is neither the folder list, the registry
// file nor a flattened copy. True when the folder is gone.
bool DeleteStagingFolder(std::string_view stagingFolder);

// ---- file copies and the folder list (backup_files.cpp) --------------------

// The path with every ":\" and then every remaining "\" (and "/", which
// Windows reads as "\" too) replaced by "%dir%": C:\Windows\a.dll gives
// C%dir%Windows%dir%a.dll. The result is one file name.
std::string FlattenedName(std::string_view path);

// The name an older archive gives a file's copy, and the new ones the hosts
// file's: the flattened name of the path the archive keeps it under
// (ArchivedPath: a 64-bit System32 file under Sysnative, whichever engine
// made the copy).
std::string BackupName(std::string_view path);

// The name of a file's copy in new archives: the UTF-8 bytes of its archived
// path with "%", every byte outside printable ASCII and every character a
// file name cannot hold written as "%XX" (upper-case hexadecimal), then
// ":\" and "\" written as "%dir%" as FlattenedName does. Two paths never
// share a name ("a%dir%b.txt" and "a\b.txt" differ), and the name is plain
// ASCII, whatever the path holds.
std::string ExactBackupName(std::wstring_view path);

// The shortest cut FitBackupName makes.
inline constexpr std::size_t kMinFittedName = 48;
// `name` when it has at most `limit` (at least kMinFittedName) characters;
// otherwise its start with a "%~" and a hash of the whole name, `limit`
// characters in all, so that a copy's path stays within the path limit.
std::string FitBackupName(std::string name, std::size_t limit);

// The manifest lines of one repair, written into the staging folder last.
struct Manifest {
  std::vector<std::string> lines;
  // The copies made: by the object's volume and index (its copy's name and
  // its stamp then), and every name taken, in lower case.
  struct Copy {
    std::string name;
    FileStamp stamp;
  };
  std::map<std::pair<uint32_t, uint64_t>, Copy> copies;
  std::set<std::string> namesTaken;
  void AddFolder(std::wstring_view path);
  void AddFile(std::string_view entry, DWORD attributes, std::wstring_view path);
  // A registry item whose state `regFile` holds (the engine's ANSI names).
  void AddRegistry(std::string_view regFile, const RegistryItem& item);
  // A host name taken out of the hosts file at `path`, whose copy is `entry`.
  void AddHostsPair(std::string_view entry, std::string_view path, std::string_view address,
                    std::string_view name);
};
bool WriteManifest(std::string_view stagingFolder, const Manifest& manifest);

struct FileCopy {
  CopyResult result = CopyResult::kAbsent;
  bool link = false;  // refused: reached through a link, or a link itself
  ExactEntry entry;   // the file as it was copied
  std::string name;   // its copy in the staging folder
};

// Copies the file at `path` exactly: opened by its wide name without a link
// below the base, read through that handle into a new staging file of its
// ExactBackupName (cut by FitBackupName to the path limit; never replacing
// one: two objects never share a copy, and one object named twice in a
// repair has one), and checked to be unchanged (stamp) once read. Lists it
// in the manifest.
FileCopy BackupExactFile(std::string_view stagingFolder, const win::ExactPath& path,
                         Manifest& manifest, win::ExactContext* checks = nullptr);

// Copies the file at `path` into the staging folder under its BackupName,
// replacing an earlier copy (whatever its attributes): the hosts file, which
// the repair edits rather than removes. False when it failed (a name too
// long for one file name among the reasons).
bool BackupFileCopy(std::string_view stagingFolder, std::string_view path);

// Appends the folder path (as the archive keeps it: ArchivedPath) as one line
// to the staging folder's Folder.dat.
bool AppendFolderList(std::string_view stagingFolder, std::string_view folderPath);

struct FolderCopy {
  CopyResult result = CopyResult::kAbsent;
  bool holdsLink = false;             // refused: the folder is or holds a link
  std::vector<std::string> entries;   // the staging files the copy consists of
  std::vector<ExactEntry> tree;       // what was found, each entry before its folder
  std::vector<std::wstring> folders;  // the folders of the tree, each before its subfolders
};

// Examines (and, with a staging folder, copies) a folder tree exactly, by
// the wide names its listings give. Every entry is stamped first, so that a
// link anywhere (the folder itself, an entry below it) refuses the whole
// tree with holdsLink before anything is copied; then every file below it
// is copied with BackupExactFile, and every folder listed in Folder.dat
// (each parent before its children) and the manifest. A file that cannot be
// copied or changed meanwhile, a folder that cannot be listed, a name the
// manifest cannot carry, or a drive root gives kIncomplete. Without a
// staging folder (no backup asked) the tree is only examined and stamped.
// The staging folder itself is not entered.
FolderCopy ExamineFolderTree(const std::string* stagingFolder, const win::ExactPath& folder,
                             Manifest* manifest, win::ExactContext* checks = nullptr);

// ExamineFolderTree with a staging folder, for the folder at the engine's
// ANSI path `folderPath` split at its base, its manifest lines kept apart
// (the repair writes one manifest for all its items).
FolderCopy BackupFolderTree(std::string_view stagingFolder, std::string_view folderPath);

// ---- the registry file (registry_export.cpp) -------------------------------

// "Windows Registry Editor Version 5.00" for the NT family, in a UTF-16 file
// that starts with its byte-order mark, as the registry editor writes them;
// else "REGEDIT4" in the ANSI code page. False when it could not be written.
bool WriteRegistryHeader(std::string_view regFile);

// The current state of one registry item in its view, by its target: a named value, the
// default value, or the whole key with everything below it, in the file's
// encoding (see WriteRegistryHeader). Every value type is
// written exactly as stored: strings that a quoted string can carry in
// quotes ("\\" and '"' escaped as the registry editor does), DWORDs as
// dword:, everything else as hex: or hex(N): with the stored bytes (string
// data as the registry's UTF-16 in version 5 files, in the ANSI code page in
// REGEDIT4 files). Nothing is cut.
// kAbsent for a missing key or value; kIncomplete when anything of it cannot
// be read, named in the file's code page, or written, and for a whole-key
// item that names a root itself.
CopyResult ExportRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                              RegistryTarget target, std::string_view regFile, Wow64View view);

inline CopyResult ExportRegistryItem(const RegistryItem& item, std::string_view regFile) {
  return ExportRegistryItem(item.root, item.keyPath, item.valueName, item.target, regFile,
                            item.view);
}

// The key line, the values and then every subkey's tree, depth first, in the
// order the registry enumerates them. kIncomplete for a sub-key path that
// names the root itself.
CopyResult ExportRegistryKeyTree(uint32_t root, std::string_view subKey, std::string_view regFile,
                                 Wow64View view);

// One line per value of the key, as ExportRegistryItem writes them.
CopyResult ExportKeyValues(uint32_t root, std::string_view subKey, std::string_view regFile,
                           Wow64View view);

// ---- the archive (backup_archive.cpp) --------------------------------------

struct VerifiedArchive {
  std::string path;                  // where the archive now is
  std::vector<std::string> entries;  // the staging files it holds, read back and checked
};

// Packs every plain file of the staging folder into a new ZIP archive under
// the backup root (entries under the bare file names, Deflate at the default
// level, time stamps from the files' modification times in local time),
// reads it back and checks every entry, and only then gives it its name:
// ArchivePathFor with the first number whose name, and whose temporary
// ({name}.part), is free. An archive never replaces a file, and until it is
// checked it exists only under its temporary name. nullopt when the folder
// held no file that could be read, or the archive could not be written or
// checked; no archive is left then and the staging folder is untouched.
// Never throws.
std::optional<VerifiedArchive> ArchiveBackupFolder(std::string_view stagingFolder,
                                                   std::string_view backupRoot,
                                                   std::string_view timeStamp,
                                                   std::string_view threatName);

}  // namespace vyr
