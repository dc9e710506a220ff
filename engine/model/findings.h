// The findings model: one Finding per detected threat with its evidence items.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_stamp.h"
#include "common/object_view.h"
#include "common/registry_target.h"

namespace vyr {

// Longest threat name kept; longer names are cut to this many bytes so that
// the name always fits the 256-byte fields of the host's report block.
inline constexpr std::size_t kMaxThreatName = 255;

// Whether an item may be removed, now or later by fixer.exe. A repair that
// was asked for a backup clears an item only once its copy is in an archive
// that was read back and checked; a restore that brings the item back takes
// the clearance away again.
enum class Clearance : int32_t {
  kNone = 0,           // not to be removed (not repaired yet, or refused, or restored)
  kArchived = 1,       // its copy is in a verified backup archive
  kNoBackupAsked = 2,  // repaired without a backup, as the host asked
};

// One file or folder exactly as the repair examined (and, with a backup,
// copied) it: its name as the system lists it, where the threat's path
// begins in it, and its stamp. The removal, now or by fixer.exe, removes it
// only while what stands there still carries that stamp.
struct ExactEntry {
  std::wstring path;        // exact wide name, as this engine reaches it
  uint32_t baseLength = 0;  // characters of `path` that are the trusted base
  FileStamp stamp;
  bool folder = false;
};

struct FolderItem {
  std::string owner;  // decimal serial of the owning Finding
  std::string path;
  Clearance clearance = Clearance::kNone;
  // What the repair found in the tree, each entry before the folder that
  // holds it (the folder itself last): the files and folders it may remove,
  // no others. Empty until the repair examined the folder.
  std::vector<ExactEntry> tree;
};

enum FileItemKind : int32_t { kFileOfThreat = 0, kHostsEntry = 1 };

struct FileItem {
  std::string owner;
  int32_t kind = kFileOfThreat;
  // Hosts entries: the address and host-name pairs it is about, each the
  // address, a tab and one host name, lower-case, separated by a blank (a
  // line with several names keeps those not named).
  std::string entryKey;
  std::string path;  // hosts entries: path of the hosts file
  // Hosts entries: the evidence line the host was shown, which the repair
  // names it by (the path alone would not say which entry goes).
  std::string shown;
  Clearance clearance = Clearance::kNone;
  // Files of the threat: the file as the repair examined it; unset until then.
  std::optional<ExactEntry> exact;
};

struct RegistryItem {
  std::string owner;
  uint32_t root = 0;  // predefined root key handle value, e.g. 0x80000002
  std::string keyPath;
  std::string valueName;    // empty: key-level item or default value
  std::string valueData;    // the value's data text; empty for key-level items
  std::string replacement;  // data to write back instead of deleting (empty: delete)
  std::string displayLine;  // evidence line, ends in CR LF
  // What the item names, set by the probe that records it: the repair, the
  // backup and the fix script go by this alone. The default is the least
  // destructive reading: a value (the default value when the name is empty),
  // never the key with its tree.
  RegistryTarget target = RegistryTarget::kNamedValue;
  // The view of 64-bit Windows the object was found in: the repair, the
  // backup and the fix script act in that view.
  Wow64View view = Wow64View::kNone;
  Clearance clearance = Clearance::kNone;
};

template <class Item>
using ItemList = std::list<std::unique_ptr<Item>>;

// One detected threat. The serial number identifies it while the engine state
// lasts; evidence items carry it as their `owner` text.
struct Finding {
  Finding(int32_t serialNumber, std::string_view name);

  std::string Owner() const { return std::to_string(serial); }

  int32_t serial;
  std::string threatName;  // at most kMaxThreatName bytes
  ItemList<FolderItem> folderItems;
  ItemList<FileItem> fileItems;
  ItemList<RegistryItem> registryItems;
};

// Cuts a name to what the Finding and the report can hold.
std::string FitThreatName(std::string_view name);

bool EndsWithExe(std::string_view path);

// Appends at the tail, except that an executable (".exe", any case) goes before
// the current head of a non-empty list. The file-side path probes use this.
void AddFileItemExecutablesFirst(Finding& finding, std::unique_ptr<FileItem> item);

}  // namespace vyr
