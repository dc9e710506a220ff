#include "engine/repair/hosts_rewrite.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/model/state.h"
#include "engine/repair/file_replace.h"

namespace vyr {

namespace hosts {

std::string StagingPath(std::string_view hostsPath) {
  return ReplacementPath(hostsPath);
}

}  // namespace hosts

namespace {

void Rewrite(std::string_view hostsPath, std::string_view entryKey) {
  std::vector<std::string> keys = hosts::SplitPairKeys(entryKey);
  const std::unordered_set<std::string> named(keys.begin(), keys.end());
  for (HostsEntry& entry : Engine().hostsTable) {
    for (const std::string& name : entry.names) {
      if (!named.contains(hosts::PairKey(entry.address, name))) continue;
      if (std::find(entry.removedNames.begin(), entry.removedNames.end(), name) ==
          entry.removedNames.end()) {
        entry.removedNames.push_back(name);
      }
    }
    if (!entry.removedNames.empty()) entry.removed = 1;
    for (const std::string& name : entry.removedNames) {
      keys.push_back(hosts::PairKey(entry.address, name));
    }
  }
  if (keys.empty()) return;

  const std::string path(hostsPath);
  if (path.empty() || path.find('\0') != std::string::npos) return;
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return;
  const std::string kept = hosts::RemoveEntries(*text, keys);
  if (kept != *text) ReplaceFileContent(path, kept);
}

}  // namespace

bool RewriteHostsFile(std::string_view hostsPath, std::string_view entryKey) {
  try {
    Rewrite(hostsPath, entryKey);
  } catch (const std::bad_alloc&) {
    // No memory for the file's text: it stays as it was.
  }
  return true;
}

}  // namespace vyr
