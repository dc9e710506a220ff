// The names and the manifest of a backup archive: what the repair writes
// and the restore reads back. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr {

inline constexpr std::string_view kFolderListName = "Folder.dat";
inline constexpr std::string_view kRegistryFileName = "Registry.reg";
// The keys and values of the 64-bit view of 64-bit Windows; Registry.reg
// holds those of the 32-bit view and the shared ones, as it always has.
inline constexpr std::string_view kRegistry64FileName = "Registry64.reg";

// What an archive says it holds, in UTF-8 (the exact names): its first line
// is the header, then one line per object, in the order of the repair,
// fields separated by TAB:
//   folder  path                          a folder it removes
//   file    entry attributes path         a file, the entry of its copy
//   key     regfile root keypath          a key with everything below it
//   value   regfile root keypath name     a named value
//   default regfile root keypath          a key's default value
//   hosts   entry path address name       a host name taken out of a hosts
//                                         file, the entry of its copy
// Attributes are 8 hexadecimal digits; paths are as ArchivedPath gives them;
// regfile is the registry file that holds the object's state, root the
// root's long name; key paths and value names have "%", TAB, CR and LF
// written as "%XX". Version 1 manifests hold folder and file lines only.
// An archive with a manifest names its copies by ExactBackupName; one
// without (older ones) by FlattenedName of the ANSI path.
inline constexpr std::string_view kManifestName = "Manifest.txt";
inline constexpr std::string_view kManifestHeader = "Vyr backup manifest 2";
inline constexpr std::string_view kManifestHeaderVersion1 = "Vyr backup manifest 1";

// The escapes of key paths and value names in the manifest: "%", TAB, CR and
// LF as "%XX", so that a name holding them cannot forge a field or a line.
std::string EscapeField(std::string_view text);
std::optional<std::string> UnescapeField(std::string_view text);

}  // namespace vyr
