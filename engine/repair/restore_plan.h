// What a restore may put back, decided from the archive alone before
// anything is written. An archive lies in a folder anyone may write, so what
// it asks for is screened here: only what a repair of this engine could have
// taken goes back, and every refusal is named with its reason. Platform-free;
// the machine's answers (which paths are protected, the code page) come
// through a Judge. Paths and names are UTF-8, paths as the archive keeps
// them (engine/system/split_places.h turns them into this machine's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/backup_format.h"
#include "engine/repair/reg_file.h"

namespace vyr::restore {

// The most entries a restore reads: all a ZIP archive without ZIP64 can
// count, which is all the backup writes.
inline constexpr std::size_t kMaxEntries = 65535;
// The most a manifest, a folder list or a registry file may hold.
inline constexpr uint64_t kMaxControlBytes = kMaxBackupControlBytes;

// One entry of the archive's central directory.
struct Entry {
  std::string name;   // raw bytes
  bool utf8 = false;  // the ZIP's UTF-8 name flag: otherwise the code page
  bool directory = false;
  uint64_t size = 0;  // uncompressed, as the central directory declares
};

class Judge {
 public:
  virtual ~Judge() = default;
  // The UTF-8 form of a text in the system's code page; nullopt when it has
  // none.
  virtual std::optional<std::string> Utf8OfCodePage(std::string_view text) const = 0;
  // For a drive-absolute path (IsRestorablePath): the system's own programs
  // and libraries; the well-known folders and those above them; the hosts
  // file of the system's drivers\etc folders.
  virtual bool IsProtectedFile(std::string_view path) const = 0;
  virtual bool IsProtectedFolder(std::string_view path) const = 0;
  virtual bool IsHostsFile(std::string_view path) const = 0;
};

// The registry files, by the view they hold.
inline constexpr std::size_t kRegistryFiles = kBackupRegistryFiles;  // Registry.reg, Registry64.reg
std::string_view RegistryFileName(std::size_t file);

// Where the control files of an archive are among its entries.
struct ControlEntries {
  std::optional<std::size_t> manifest;
  std::optional<std::size_t> folderList;
  std::optional<std::size_t> registry[kRegistryFiles];
  bool duplicate = false;  // one of them twice: no telling which counts
};
ControlEntries FindControlEntries(const std::vector<Entry>& entries);

// Their contents, for those the archive holds.
struct Control {
  std::optional<std::string> manifest;
  std::optional<std::string> folderList;
  std::optional<regfile::File> registry[kRegistryFiles];
};

enum class Reason {
  kProtected,    // a protected object
  kNotBackedUp,  // the archive's items do not name it
  kDeletion,     // a registry deletion
  kNotAPath,     // not drive-rooted and absolute
  kDamaged,      // a line or an entry the archive cannot stand behind
};

struct Refusal {
  Reason reason;
  std::string object;
};

struct FolderStep {
  std::string path;
};

struct FileStep {
  std::size_t entry = 0;
  std::string path;
  std::optional<uint32_t> attributes;  // new archives keep them
};

// Host-name entries to add back to one hosts file, if they are missing:
// those the manifest names, or (an older archive) every one its copy holds.
struct HostsStep {
  std::string path;
  std::optional<std::size_t> copy;                         // the copy of the file as it was
  std::vector<std::pair<std::string, std::string>> pairs;  // address, host name
  bool everyPairOfCopy = false;
};

struct RegistryStep {
  std::size_t file = 0;  // which registry file: its view
  uint32_t root = 0;
  std::string keyPath;
  bool createKey = false;               // the key itself goes back (never a standard key)
  std::optional<regfile::Value> value;  // a value to put back in it
};

struct Plan {
  bool byManifest = false;
  bool damaged = false;  // the manifest cannot be read: nothing goes back
  std::vector<FolderStep> folders;
  std::vector<FileStep> files;
  std::vector<HostsStep> hosts;
  std::vector<RegistryStep> registry;
  std::vector<Refusal> refusals;
  // Nothing a repair writes: no manifest, folder list, registry file or copy.
  bool Empty() const;
};

Plan MakePlan(const std::vector<Entry>& entries, const Control& control, const Judge& judge);

// The path a flattened copy name (an older archive's) encodes: "%dir%" is
// "\", the first component a drive letter. nullopt for a name that cannot be
// a backed-up path: no drive letter first, an empty component, "." or "..",
// a device name, or a character no file name holds.
std::optional<std::string> OriginalPathOf(std::string_view flattenedName);

// True for a drive-absolute path ("X:\" and one plain name at least) whose
// every component is a plain name (as OriginalPathOf demands).
bool IsRestorablePath(std::string_view path);

// How a registry object is named to the host: "[ROOT\path]", "[ROOT\path]
// "name"" or "[ROOT\path] @", with " (64-bit)" for the 64-bit view's file.
std::string RegistryObjectText(const RegistryStep& step);

}  // namespace vyr::restore
