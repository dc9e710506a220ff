// Removing entries from the hosts file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr {

// Removes the entry `entryKey` (address immediately followed by host text,
// lower case, as the hosts table keys its entries) from the hosts file at
// `hostsPath`. Every table entry with that key is marked removed, and the
// entries removed by earlier calls stay out of the file as well.
//
// Only what the removed keys name goes: comments, blank lines and every other
// line stay byte for byte (see hosts::RemoveEntries). The new content is
// written to a file beside the old one, which it then replaces; a read-only,
// hidden or system hosts file is replaced too and keeps its attributes. When
// nothing has to go, when the file cannot be read, or when the new one cannot
// be written or put in place, the old file stays as it was. Always true.
bool RewriteHostsFile(std::string_view hostsPath, std::string_view entryKey);

namespace hosts {

// Name of the file the new content is written to before it replaces the old.
std::string StagingPath(std::string_view hostsPath);

// `text` without what `removedKeys` name. Lines are read as the hosts table
// reads them: a line that is empty, begins with "#" or begins with a blank is
// no entry; otherwise its address is the first word and its key the address
// followed by the rest of the line with every blank and tab taken out.
//  - A line whose key is a removed key goes, with its line end.
//  - Otherwise each host name of the line (the words before a "#") for which
//    the address followed by the name is a removed key is taken out of the
//    line with the blanks in front of it; the line keeps its other names and
//    its comment. A line left without a name goes.
// Every other byte, line ends included, stays.
std::string RemoveEntries(std::string_view text, const std::vector<std::string>& removedKeys);

}  // namespace hosts
}  // namespace vyr
