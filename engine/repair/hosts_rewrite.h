// Removing entries from the hosts file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/probes/hosts_text.h"

namespace vyr {

// Takes the address and host-name pairs `entryKey` names (a hosts FileItem's
// entry key: blank-separated, each the address directly followed by one
// host name) out of the hosts file at `hostsPath`. The hosts table remembers
// them (HostsEntry::removedNames), and the pairs removed by earlier calls stay
// out of the file as well.
//
// Only the named host names go (hosts::RemoveEntries): a line that holds
// others keeps them, and comments, blank lines and every other line stay byte
// for byte. The new content is written to a file beside the old one, which it
// then replaces; a read-only, hidden or system hosts file is replaced too and
// keeps its attributes. A hosts file that is a link (IsLink) is left as it
// is: a plain file never takes its place. When nothing has to go, when the
// file cannot be read, or when the new one cannot be written or put in place,
// the old file stays as it was. Always true.
bool RewriteHostsFile(std::string_view hostsPath, std::string_view entryKey);

// One host name a restore adds back, and how it fared.
struct HostsAddition {
  std::string address;
  std::string name;
  enum class State { kAdded, kPresent, kFailed } state = State::kFailed;
};

// Adds back to the hosts file at `hostsPath` each pair of `pairs` (address,
// host name; with `everyPairOfCopy`, every pair `copy` holds instead) that
// it lacks, letter case aside: each on a line of its own at the end, spelled
// as `copy` (the file as the backup took it) spells it, every line of the
// file as it is now kept byte for byte. Written as RewriteHostsFile writes
// (a link is never replaced). A missing hosts file is created.
std::vector<HostsAddition> AddHostsEntries(
    std::string_view hostsPath, const std::vector<std::pair<std::string, std::string>>& pairs,
    std::string_view copy, bool everyPairOfCopy);

namespace hosts {

// Name of the file the new content is written to before it replaces the old.
std::string StagingPath(std::string_view hostsPath);

}  // namespace hosts
}  // namespace vyr
