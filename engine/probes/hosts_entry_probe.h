// The hosts-file probe: an address mapped to a host name in the hosts table.
#pragma once

#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Looks the address and host text up in Engine().hostsTable (loaded from
// `hostsPath` before the scan). A host text "$SF$:fragment" matches every host
// name of that address containing the fragment; any other text must equal it.
// Records one hosts-entry item per matching entry, whose entry key names the
// address and host-name pairs of the entry that the match covers
// (hosts::MatchedEntryKey); counts one check. Returns the evidence lines ("path \"address=host\"",
// with the entry's own host text) or the empty text.
std::string ProbeHostsEntry(Finding& finding, std::string hostsPath, std::string address,
                            std::string hostText);

}  // namespace vyr
