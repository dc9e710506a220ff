// The per-user ignore list that vyrscan and vyrgui share: findings the user
// said are theirs, kept by threat name and evidence so that a threat whose
// evidence changed is shown again. The file is text (ignore_format.h,
// docs/ignore-list.md), by default %APPDATA%\Vyr\ignore-list.txt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/host/findings.h"
#include "tools/host/ignore_format.h"

namespace vyr::host {

class IgnoreList {
 public:
  // %APPDATA%\Vyr\ignore-list.txt of the user running the program; empty
  // when Windows names no application data folder.
  static std::string DefaultPath();

  // A missing file (or folder) is an empty list; one that cannot be read
  // throws HostError naming the path and the cause. Entries the reader had to
  // skip are named in problems ("line N: ...").
  static IgnoreList Load(const std::string& path, std::vector<std::string>* problems = nullptr);

  // Writes a temporary file beside the list and renames it over the list,
  // so that a failed save leaves the old list whole; creates the folder (and
  // its parents) first. False on failure, with GetLastError telling why.
  bool Save(const std::string& path) const;

  bool Ignores(const FindingCopy& finding) const;
  // Adds the entry of this finding unless one ignoring it is there already.
  void Add(const FindingCopy& finding);
  // False for an index past the end.
  bool Remove(std::size_t index);
  const std::vector<IgnoreEntry>& entries() const { return entries_; }

  // Whether Load found no file.
  bool fileMissing() const { return fileMissing_; }

 private:
  std::vector<IgnoreEntry> entries_;
  bool fileMissing_ = false;
};

// The file read and parsed: what Load keeps and reports. HostError as Load.
IgnoreLoad ReadIgnoreFile(const std::string& path);

}  // namespace vyr::host
