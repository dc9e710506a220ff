/*
 * Splits hosts text into lines and names, builds the keys that tie a match to its names, and edits
 * the text by those keys. Lines, addresses and names are views into the caller's text, which must
 * outlive them. MatchedEntryKey makes the joined key, SplitPairKeys takes it apart, and
 * RemoveEntries parses the text again with the same functions and compares by PairKey.
 */
#include "engine/probes/hosts_text.h"

#include <algorithm>
#include <unordered_set>

#include "common/text.h"

namespace vyr::hosts {

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = std::min(text.find_first_of("\r\n", start), text.size());
    std::size_t next = stop;
    // CR LF is taken as one end: "a\r\nb" gives two lines, not an empty third between them.
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(start, stop - start), text.substr(stop, next - stop)});
    start = next;
  }
  return lines;
}

std::optional<AddressLine> ParseAddressLine(std::string_view line) {
  if (line.empty() || line.front() == '#' || IsBlank(line.front())) return std::nullopt;
  std::size_t at = 0;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  AddressLine parsed;
  parsed.address = line.substr(0, at);
  const std::size_t namesEnd = std::min(line.find('#', at), line.size());
  while (at < namesEnd) {
    while (at < namesEnd && IsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < namesEnd && !IsBlank(line[at])) ++at;
    if (at > start) parsed.names.push_back(line.substr(start, at - start));
  }
  return parsed;
}

std::string HostText(const AddressLine& line) {
  std::string text;
  for (const std::string_view name : line.names) text += ToLower(name);
  return text;
}

std::string PairKey(std::string_view address, std::string_view name) {
  // A tab between them: neither holds one, and "1.2.3.4" with "0a.example"
  // must not read as "1.2.3.40" with "a.example".
  return ToLower(address) + '\t' + ToLower(name);
}

std::string JoinPairKeys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (!joined.empty()) joined += ' ';
    joined += key;
  }
  return joined;
}

std::vector<std::string> SplitPairKeys(std::string_view entryKey) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < entryKey.size()) {
    const std::size_t stop = std::min(entryKey.find(' ', at), entryKey.size());
    if (stop > at) keys.emplace_back(entryKey.substr(at, stop - at));
    at = stop + 1;
  }
  return keys;
}

std::string MatchedEntryKey(std::string_view address, const std::vector<std::string>& names,
                            std::string_view hostText, const probes::TextPattern& pattern) {
  // Equality starts with every name covered. Containment starts with none, and an empty fragment
  // leaves it so, which gives an empty key.
  std::vector<bool> covered(names.size(), !pattern.containment);
  if (pattern.containment && !pattern.lowered.empty()) {
    const std::size_t length = pattern.lowered.size();
    // The names run together from offset 0, and the occurrences come in
    // order: `first` is the first name that ends after the occurrence begins.
    std::size_t first = 0;
    std::size_t firstStart = 0;
    // Going on from at + 1 also finds overlapping occurrences: with names "aa" and "a", the
    // fragment "aa" occurs at 0 and at 1, and only the second reaches the name "a".
    for (std::size_t at = hostText.find(pattern.lowered); at != std::string_view::npos;
         at = hostText.find(pattern.lowered, at + 1)) {
      while (first < names.size() && firstStart + names[first].size() <= at) {
        firstStart += names[first].size();
        ++first;
      }
      std::size_t start = firstStart;
      // An occurrence can run across names: "se" in "ads" + "example" begins at 2 and ends before
      // 4, so both are covered.
      for (std::size_t i = first; i < names.size() && start < at + length; ++i) {
        covered[i] = true;
        start += names[i].size();
      }
    }
  }
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;  // a name written twice on the line
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!covered[i]) continue;
    std::string key = PairKey(address, names[i]);
    if (seen.insert(key).second) keys.push_back(std::move(key));
  }
  return JoinPairKeys(keys);
}

std::string RemoveEntries(std::string_view text, const std::vector<std::string>& pairKeys) {
  const std::unordered_set<std::string> removed(pairKeys.begin(), pairKeys.end());
  const auto named = [&](std::string_view address, std::string_view name) {
    return removed.contains(PairKey(address, name));
  };
  std::string out;
  out.reserve(text.size());
  for (const Line& line : SplitLines(text)) {
    const std::optional<AddressLine> parsed = ParseAddressLine(line.text);
    std::size_t cut = 0;
    std::string kept;
    if (parsed) {
      // Each name that goes, with the blanks in front of it.
      std::size_t copied = parsed->address.size();
      kept.assign(line.text.substr(0, copied));
      for (const std::string_view name : parsed->names) {
        // The name is a view into line.text, so the pointer difference is its offset there.
        const std::size_t start = static_cast<std::size_t>(name.data() - line.text.data());
        if (named(parsed->address, name)) {
          ++cut;
        } else {
          kept.append(line.text.substr(copied, start + name.size() - copied));
        }
        copied = start + name.size();
      }
      kept.append(line.text.substr(copied));
    }
    // An address line without names also lands here and is kept. When every name is cut, neither
    // branch writes, and the line's comment goes too.
    if (cut == 0) {
      out.append(line.text);
      out.append(line.end);
    } else if (cut < parsed->names.size()) {
      out.append(kept);
      out.append(line.end);
    }
  }
  return out;
}

}  // namespace vyr::hosts
