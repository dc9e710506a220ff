// The backup a repair keeps of what it removes: flattened file copies, the
// folder list and the registry export in a staging folder, packed into one
// ZIP archive under the backup root. The restore reads the same formats back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/findings.h"

namespace vyr {

inline constexpr std::string_view kFolderListName = "Folder.dat";
inline constexpr std::string_view kRegistryFileName = "Registry.reg";

// ---- staging folder and archive names (backup_names.cpp) -------------------

// Longest threat name part of a staging folder or archive name: the archive's
// file name ({time stamp}{name}.bak) and the writer's temporary beside it
// ({...}.bak.part) then stay within the 255 characters of one name.
inline constexpr std::size_t kMaxBackupNameBytes = 231;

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

// {backupRoot}\{timeStamp}{safe name}.bak; empty for an empty backup root.
// Characters a name cannot hold are replaced in the time stamp too.
std::string ArchivePathFor(std::string_view backupRoot, std::string_view timeStamp,
                           std::string_view threatName);

// Deletes a staging folder that MakeStagingFolder gave, with its content.
// Refused (0, nothing touched) when the folder holds anything but backup
// files: a subfolder, or a file that is neither the folder list, the registry
// file nor a flattened copy. 1 when the folder is gone.
int DeleteStagingFolder(std::string_view stagingFolder);

// ---- file copies and the folder list (backup_files.cpp) --------------------

// The path with every ":\" and then every remaining "\" (and "/", which
// Windows reads as "\" too) replaced by "%dir%": C:\Windows\a.dll gives
// C%dir%Windows%dir%a.dll. The result is one file name.
std::string FlattenedName(std::string_view path);

// Copies the file at `path` into the staging folder under its flattened name,
// replacing an earlier copy (whatever its attributes). False when it failed.
bool BackupFileCopy(std::string_view stagingFolder, std::string_view path);

// Appends the folder path as one line to the staging folder's Folder.dat.
void AppendFolderList(std::string_view stagingFolder, std::string_view folderPath);

// Backs up a folder that is deleted with all its content: lists the folder
// and every folder below it in Folder.dat, each parent before its children,
// and copies every file below it under its flattened name. Folders that are
// reparse points are neither listed nor entered, nor is the staging folder
// itself; the content of a drive root is not copied.
void BackupFolderTree(std::string_view stagingFolder, std::string_view folderPath);

// ---- the registry file (registry_export.cpp) -------------------------------

// Value data is read into a buffer of this many bytes; larger data counts as
// unreadable. Value names of the key export have room for 259 characters.
inline constexpr unsigned long kExportDataBytes = 40960;
inline constexpr unsigned long kExportValueNameBytes = 260;

// "HKEY_CURRENT_USER" and so on; empty for any other root value.
std::string RegistryRootName(uint32_t root);

// Text between the double quotes of a name or string data: "\" and '"' get a
// backslash in front, as the registry editor's own export writes them.
std::string RegFileString(std::string_view text);

// "Windows Registry Editor Version 5.00" for the NT family, else "REGEDIT4".
void WriteRegistryHeader(std::string_view regFile);

// The current state of one registry item, by its target: the whole key with
// everything below it, or one value: a named value (REG_SZ, REG_DWORD or
// REG_BINARY; data that cannot be read is written empty) or the default value
// (an empty name; unreadable data writes nothing). A missing key or value
// writes nothing; so does a whole-key item that names a root itself.
void ExportRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                        RegistryTarget target, std::string_view regFile);

inline void ExportRegistryItem(const RegistryItem& item, std::string_view regFile) {
  ExportRegistryItem(item.root, item.keyPath, item.valueName, item.target, regFile);
}

// The key line, the values and then every subkey's tree, depth first, in the
// order the registry enumerates them. Nothing for a sub-key path that names
// the root itself.
void ExportRegistryKeyTree(uint32_t root, std::string_view subKey, std::string_view regFile);

// One line per REG_SZ, REG_DWORD or REG_BINARY value of the key; values of
// other types, and values whose name or data does not fit the buffers, are
// left out.
void ExportKeyValues(uint32_t root, std::string_view subKey, std::string_view regFile);

// ---- the archive (backup_archive.cpp) --------------------------------------

// Packs every plain file of the staging folder into a new ZIP archive at
// `archivePath` (replacing one there): entries under the bare file names,
// Deflate at the default level, time stamps from the files' modification
// times in local time. 1 when the archive was written; 0 when the folder held
// no file that could be read, or the archive could not be written: then no
// archive is at the path (a file already there stays as it was) and the
// staging folder is untouched. Never throws.
int ArchiveBackupFolder(std::string_view stagingFolder, std::string_view archivePath);

}  // namespace vyr
