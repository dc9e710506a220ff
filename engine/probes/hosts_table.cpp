/*
 * Reads the whole hosts file into memory, then cuts it into lines. AddLine turns each usable line
 * into a lower-cased entry and appends it to Engine().hostsTable in file order, duplicates
 * included.
 */
#include "engine/probes/hosts_table.h"

#include <algorithm>

#include "common/file.h"
#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"

namespace vyr {

namespace {

void AddLine(std::string_view text, std::vector<HostsEntry>& table) {
  if (text.empty() || text.front() == '#') return;
  std::string line(text);
  std::replace(line.begin(), line.end(), '\t', ' ');
  const std::string address = line.substr(0, line.find(' '));
  if (address.empty()) return;  // a line that begins with a blank
  std::erase(line, ' ');
  if (line.size() < address.size()) return;
  HostsEntry entry;
  entry.address = ToLower(address);
  entry.hostText = ToLower(std::string_view(line).substr(address.size()));
  entry.key = entry.address + entry.hostText;
  table.push_back(std::move(entry));
}

}  // namespace

void LoadHostsTable() {
  std::vector<HostsEntry>& table = Engine().hostsTable;
  // Cleared ahead of the early returns, so a failed load keeps no old entries.
  table.clear();
  const std::string path = HostsFilePath();
  if (!platform::PathExists(path)) return;
  const file::File hosts = file::OpenForRead(path);
  if (!hosts) return;
  std::string text;
  char piece[4096];
  while (const std::size_t got = std::fread(piece, 1, sizeof piece, hosts.get()))
    text.append(piece, got);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    AddLine(line, table);
    // After a last line without a newline this passes the end and stops the loop.
    start = end + 1;
  }
}

}  // namespace vyr
