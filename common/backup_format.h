// The names and the manifest of a backup archive: what the repair writes,
// the restore reads back and a host shows. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

inline constexpr std::string_view kFolderListName = "Folder.dat";
inline constexpr std::string_view kRegistryFileName = "Registry.reg";
// The keys and values of the 64-bit view of 64-bit Windows; Registry.reg
// holds those of the 32-bit view and the shared ones, as it always has.
inline constexpr std::string_view kRegistry64FileName = "Registry64.reg";
// The most a manifest, a folder list or a registry file may hold: a reader
// refuses a larger one before it inflates anything.
inline constexpr uint64_t kMaxBackupControlBytes = uint64_t{64} << 20;
// The registry files by their number in a manifest's items.
inline constexpr std::size_t kBackupRegistryFiles = 2;
inline constexpr std::string_view kBackupRegistryNames[kBackupRegistryFiles] = {
    kRegistryFileName, kRegistry64FileName};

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

// What a manifest says was backed up.
struct ManifestRegistryItem {
  enum class Kind { kKey, kValue, kDefault } kind;
  std::size_t file;  // the registry file that holds its state: kBackupRegistryNames
  uint32_t root;     // a predefined root's handle value
  std::string path;
  std::string name;  // kValue only
};

struct ManifestHostsItem {
  std::string entry;
  std::string path;
  std::string address;
  std::string name;
};

struct ManifestFile {
  std::string entry;
  uint32_t attributes;
  std::string path;
};

struct BackupManifest {
  int version = 0;  // 1 or 2
  std::vector<std::string> folders;
  std::vector<ManifestFile> files;
  std::vector<ManifestRegistryItem> registry;
  std::vector<ManifestHostsItem> hosts;
};

// How an archive's objects are named to a host, by the restore's callbacks
// and by a host that shows what an archive holds: a key as "[ROOT\path]"
// (the root's long name), a value as "[KEY] \"name\"", a default value as
// "[KEY] @", each followed by " (64-bit)" when the 64-bit view's registry
// file holds it; a hosts entry as "{hosts path}: {address} {name}"; folders
// and files by their paths.
std::string BackupKeyText(uint32_t root, std::string_view path);
std::string BackupViewMark(std::size_t registryFile);
std::string BackupObjectText(const ManifestRegistryItem& item);
std::string BackupHostsText(std::string_view path, std::string_view address, std::string_view name);
// An archive's names may hold control characters (a key name, an entry
// name), which would split a host's lines or fields: each shows as "?".
std::string ShownObject(std::string_view object);

// False when the manifest does not begin with its header. Lines of a kind
// this version does not know, or that do not parse, are passed over.
bool ReadBackupManifest(std::string_view text, BackupManifest& manifest);

}  // namespace vyr
