// The hosts file as text: its lines, its address lines and their host names.
// The hosts table of a scan and the repair that edits the file read it by
// these same rules, so that what a scan shows is what a repair finds again.
// Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/probes/text_pattern.h"

namespace vyr::hosts {

// One line and its line end. CR LF, a lone CR and a lone LF each end a line;
// the last line may have no end.
struct Line {
  std::string_view text;  // without the line end
  std::string_view end;   // "\r\n", "\r", "\n" or empty
};

std::vector<Line> SplitLines(std::string_view text);

// An address line: one that is not empty, does not begin with "#" and does
// not begin with a blank (space or tab). Its address is its first word; its
// host names are the words after it up to a "#", which begins a comment.
struct AddressLine {
  std::string_view address;
  std::vector<std::string_view> names;  // as written, pointing into the line
};

// Nothing for a line that is no address line (a comment, a blank line, an
// indented line).
std::optional<AddressLine> ParseAddressLine(std::string_view line);

// The host text a hosts pattern is matched against: the line's host names run
// together, lower-cased. A trailing comment is no part of it, with or without
// a blank before its "#" ("0.0.0.0 ads.example # tracker" is "ads.example").
std::string HostText(const AddressLine& line);

// What identifies one address and host name: both lower-cased, the address,
// a tab, then the name.
std::string PairKey(std::string_view address, std::string_view name);

// An entry key names one or more pairs: their keys, separated by a blank
// (neither an address nor a host name holds one).
std::string JoinPairKeys(const std::vector<std::string>& keys);
std::vector<std::string> SplitPairKeys(std::string_view entryKey);

// The entry key of a hosts-table entry matched by `pattern`: the pairs of the
// entry's host names that the match covers. `hostText` is `names`
// (lower-cased) run together, as HostText gives it. An equality match covers
// every name; a containment match covers each name that any occurrence of
// the fragment overlaps. Empty when the match covers no host name.
std::string MatchedEntryKey(std::string_view address, const std::vector<std::string>& names,
                            std::string_view hostText, const probes::TextPattern& pattern);

// `text` without the pairs `pairKeys` name: each such host name is taken out
// of its address line with the blanks in front of it, letter case aside; the
// line keeps its address, its other names and its comment, and a line left
// without a name goes with its line end. Every other byte stays.
std::string RemoveEntries(std::string_view text, const std::vector<std::string>& pairKeys);

}  // namespace vyr::hosts
