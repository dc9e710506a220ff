/*
 * Takes entries out of the hosts file and leaves the rest of its text alone. Rewrite collects the
 * removed keys from its argument and from the engine's hosts table, reads the file, passes the
 * text through hosts::RemoveEntries and stores the result if it differs. RemoveEntries cuts the
 * text into lines, and FilterLine decides for each whether it stays, loses some names or goes. The
 * removed flags in the table carry earlier removals over to later calls.
 */
#include "engine/repair/hosts_rewrite.h"

#include <algorithm>
#include <new>
#include <optional>

#include "common/text.h"
#include "engine/model/state.h"
#include "engine/repair/file_replace.h"

namespace vyr {

namespace hosts {

namespace {

bool IsRemoved(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One line without its line end, after the removal; nothing when it goes.
std::optional<std::string> FilterLine(std::string_view line, const std::vector<std::string>& keys) {
  if (line.empty() || line.front() == '#' || IsBlank(line.front())) return std::string(line);

  std::string key;
  for (const char c : line) {
    if (!IsBlank(c)) key += LowerAscii(c);
  }
  if (IsRemoved(keys, key)) return std::nullopt;

  std::size_t at = 0;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  const std::string address = ToLower(line.substr(0, at));
  // The search starts after the address. Without a "#" find returns npos, and min turns that into
  // the line's length.
  const std::size_t namesEnd = std::min(line.find('#', at), line.size());

  // Each name to take out, with the blanks in front of it.
  struct Cut {
    std::size_t from;
    std::size_t to;
  };
  std::vector<Cut> cuts;
  std::size_t names = 0;
  while (at < namesEnd) {
    const std::size_t blanks = at;
    while (at < namesEnd && IsBlank(line[at])) ++at;
    if (at == namesEnd) break;
    const std::size_t start = at;
    while (at < namesEnd && !IsBlank(line[at])) ++at;
    ++names;
    if (IsRemoved(keys, address + ToLower(line.substr(start, at - start)))) {
      cuts.push_back({blanks, at});
    }
  }
  if (cuts.empty()) return std::string(line);
  if (cuts.size() == names) return std::nullopt;
  std::string out(line);
  // Cutting from the back keeps the offsets of the cuts still to come valid.
  for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
    out.erase(cut->from, cut->to - cut->from);
  return out;
}

}  // namespace

std::string StagingPath(std::string_view hostsPath) {
  return ReplacementPath(hostsPath);
}

std::string RemoveEntries(std::string_view text, const std::vector<std::string>& removedKeys) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    std::size_t contentSize = line.size();
    // The line end is set aside byte by byte, so "\r\n", "\n" and a last line with no end each
    // come back as they were.
    if (contentSize > 0 && line[contentSize - 1] == '\n') --contentSize;
    if (contentSize > 0 && line[contentSize - 1] == '\r') --contentSize;
    if (std::optional<std::string> kept = FilterLine(line.substr(0, contentSize), removedKeys)) {
      out += *kept;
      out += line.substr(contentSize);
    }
    start = end;
  }
  return out;
}

}  // namespace hosts

namespace {

void Rewrite(std::string_view hostsPath, std::string_view entryKey) {
  std::vector<std::string> keys;
  if (!entryKey.empty()) keys.emplace_back(entryKey);
  for (HostsEntry& entry : Engine().hostsTable) {
    // The mark is set before the file is touched and stays even if the rewrite fails, so the next
    // call tries this entry again.
    if (!entryKey.empty() && entry.key == entryKey) entry.removed = 1;
    if (entry.removed && std::find(keys.begin(), keys.end(), entry.key) == keys.end()) {
      keys.push_back(entry.key);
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
