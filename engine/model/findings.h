// The findings model: one Finding per detected threat with its evidence items.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "common/registry_target.h"
#include "common/wow64_view.h"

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

struct FolderItem {
  std::string owner;  // decimal serial of the owning Finding
  std::string path;
  Clearance clearance = Clearance::kNone;
};

enum FileItemKind : int32_t { kFileOfThreat = 0, kHostsEntry = 1 };

struct FileItem {
  std::string owner;
  int32_t kind = kFileOfThreat;
  std::string entryKey;  // hosts entries: address + host text, lower-case
  std::string path;      // hosts entries: path of the hosts file
  Clearance clearance = Clearance::kNone;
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
