/*
 * Takes host names out of the hosts file and puts them back from a backup copy. Both directions
 * compare address and name through hosts::PairKey, build the complete new text in memory and hand
 * it to the file_replace functions. Removal also marks the names in the engine's shared
 * hostsTable, whose marks feed later removals. Restoring reports a state for each pair instead of
 * one overall result.
 */
#include "engine/repair/hosts_rewrite.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/file_replace.h"

namespace vyr {

namespace hosts {

std::string StagingPath(std::string_view hostsPath) {
  return ReplacementPath(hostsPath);
}

}  // namespace hosts

namespace {

// Marks the named pairs in the table first, then gathers keys from all marks, so names marked by
// earlier calls are taken out again if they have come back to the file.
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
    // Set as soon as one name of the entry is marked, even if its other names stay.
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
  // Unchanged text is not written, so a file without these pairs is left alone.
  if (kept != *text) ReplaceFileContent(path, kept);
}

}  // namespace

// Works in three steps: collect the wanted pairs without duplicates, compare them with what the
// file holds now, then append the missing ones in a single write. Pairs the file already has are
// reported as kPresent and not written again.
std::vector<HostsAddition> AddHostsEntries(
    std::string_view hostsPath, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view copy, bool everyPairOfCopy) {
  // The spelling of each pair in the copy, and, for an older archive, the
  // pairs themselves.
  std::vector<HostsAddition> additions;
  std::unordered_set<std::string> listed;
  const auto add = [&](std::string_view address, std::string_view name) {
    if (listed.insert(hosts::PairKey(address, name)).second) {
      additions.push_back({std::string(address), std::string(name)});
    }
  };
  // The views point into `copy`, which must outlive this map. emplace keeps the first spelling
  // when a pair occurs twice in the copy.
  std::unordered_map<std::string, std::pair<std::string_view, std::string_view>> spelled;
  for (const hosts::Line& line : hosts::SplitLines(copy)) {
    const std::optional<hosts::AddressLine> parsed = hosts::ParseAddressLine(line.text);
    if (!parsed) continue;
    for (const std::string_view name : parsed->names) {
      if (everyPairOfCopy) add(parsed->address, name);
      spelled.emplace(hosts::PairKey(parsed->address, name), std::pair(parsed->address, name));
    }
  }
  for (const auto& [address, name] : pairs) {
    const auto in = spelled.find(hosts::PairKey(address, name));
    if (in != spelled.end()) {
      // The copy's spelling wins over the one in `pairs`; a pair the copy lacks is added as given.
      add(in->second.first, in->second.second);
    } else {
      add(address, name);
    }
  }
  if (additions.empty()) return additions;

  const std::string path(hostsPath);
  if (path.empty() || path.find('\0') != std::string::npos) return additions;
  const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  // A missing file counts as empty and will be created. One that exists but cannot be read ends
  // the work here, since writing without its text would lose its other lines.
  const std::optional<std::string> now = exists ? ReadWholeFile(path) : std::string();
  if (!now) return additions;
  std::unordered_set<std::string> present;
  for (const hosts::Line& line : hosts::SplitLines(*now)) {
    const std::optional<hosts::AddressLine> parsed = hosts::ParseAddressLine(line.text);
    if (!parsed) continue;
    for (const std::string_view name : parsed->names) {
      present.insert(hosts::PairKey(parsed->address, name));
    }
  }
  std::string text = *now;
  bool added = false;
  for (HostsAddition& addition : additions) {
    if (present.contains(hosts::PairKey(addition.address, addition.name))) {
      addition.state = HostsAddition::State::kPresent;
      continue;
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\r\n";
    text += addition.address + " " + addition.name + "\r\n";
    // Provisional until the write below succeeds.
    addition.state = HostsAddition::State::kAdded;
    added = true;
  }
  if (!added) return additions;
  const bool written = exists ? ReplaceFileContent(path, text) : WriteNewFile(path, text);
  if (!written) {
    // The write is all or nothing, so every pair marked as added turns to failed together; those
    // already present keep their state.
    for (HostsAddition& addition : additions) {
      if (addition.state == HostsAddition::State::kAdded) {
        addition.state = HostsAddition::State::kFailed;
      }
    }
  }
  return additions;
}

bool RewriteHostsFile(std::string_view hostsPath, std::string_view entryKey) {
  try {
    Rewrite(hostsPath, entryKey);
  } catch (const std::bad_alloc&) {
    // No memory for the file's text: it stays as it was.
  }
  return true;
}

}  // namespace vyr
