// What a backup archive holds, as a host shows it before a restore: the
// objects its manifest names, by the names the restore's callbacks give
// them. Only the archive's directory and its control files are read, with
// the bounds the restore keeps; the restore itself screens every object
// again, whatever this listing showed.
#pragma once

#include <string>
#include <vector>

namespace vyr::host {

struct BackupItem {
  std::string kind;    // "folder", "file", "key", "value", "hosts entry"; "entry" (older archives)
  std::string object;  // as the restore names it; UTF-8, control characters as "?"
  bool operator==(const BackupItem&) const = default;
};

// The most items a listing holds: a manifest of 64 MiB (all a restore
// reads) could name millions of tiny objects, and a listing of them would
// cost many times the file.
inline constexpr std::size_t kMaxListedItems = 100000;

struct BackupContents {
  // 1 or 2; 0 for an archive of an older version, without a manifest: its
  // folder list and the names of its entries are all it tells.
  int manifestVersion = 0;
  std::vector<BackupItem> items;  // at most kMaxListedItems
  std::size_t notListed = 0;      // the objects past them
};

// The contents of an archive held in memory (tests, fuzzing) or in a file.
// HostError when it cannot be opened, is damaged (its directory, its
// manifest or folder list), or holds more than a restore would read.
BackupContents ReadBackupContentsFromMemory(std::string bytes);
BackupContents ReadBackupContents(const std::string& archivePath);

}  // namespace vyr::host
