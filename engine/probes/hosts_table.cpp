/*
 * Reads the hosts file whole and turns each address line into one table entry, in file order. The
 * parsed lines are views into the text read here, so AddLine copies what an entry keeps before
 * LoadHostsTable returns and the text goes.
 */
#include "engine/probes/hosts_table.h"

#include "common/file.h"
#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/hosts_text.h"

namespace vyr {

namespace {

void AddLine(std::string_view line, std::vector<HostsEntry>& table) {
  const std::optional<hosts::AddressLine> parsed = hosts::ParseAddressLine(line);
  if (!parsed) return;
  HostsEntry entry;
  entry.address = ToLower(parsed->address);
  entry.hostText = hosts::HostText(*parsed);
  entry.key = entry.address + entry.hostText;
  for (const std::string_view name : parsed->names) entry.names.push_back(ToLower(name));
  table.push_back(std::move(entry));
}

}  // namespace

void LoadHostsTable() {
  std::vector<HostsEntry>& table = Engine().hostsTable;
  // Cleared ahead of the early returns, so a failed load cannot leave an earlier load's entries
  // behind.
  table.clear();
  const std::string path = HostsFilePath();
  if (!platform::PathExists(path)) return;
  const file::File hosts = file::OpenForRead(path);
  if (!hosts) return;
  std::string text;
  char piece[4096];
  while (const std::size_t got = std::fread(piece, 1, sizeof piece, hosts.get()))
    text.append(piece, got);
  for (const hosts::Line& line : hosts::SplitLines(text)) AddLine(line.text, table);
}

}  // namespace vyr
