#include "engine/probes/hosts_entry_probe.h"

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/text_pattern.h"

namespace vyr {

std::string ProbeHostsEntry(Finding& finding, std::string hostsPath, std::string address,
                            std::string hostText) {
  if (probes::StopRequested()) return {};
  probes::CountCheck();
  if (!platform::PathExists(hostsPath)) return {};

  address = ToLower(address);
  const probes::TextPattern pattern(hostText);  // the table's host texts are lowered

  std::string out;
  for (const HostsEntry& entry : Engine().hostsTable) {
    if (probes::StopRequested()) break;
    if (entry.address != address) continue;
    if (!pattern.Matches(entry.hostText)) continue;
    // One item per matching entry, each shown with the entry's own host text
    // (in containment mode the probe's text is only a fragment of it), so that
    // the repair removes every line the host saw; an entry written twice gives
    // the same line again, already seen.
    const std::string line = hostsPath + " \"" + address + "=" + entry.hostText + "\"";
    auto item = std::make_unique<FileItem>();
    item->kind = kHostsEntry;
    item->entryKey = entry.key;  // the repair removes lines by their key
    item->path = hostsPath;
    probes::RecordFile(finding, line, std::move(item), line, probes::Placement::kAppend, out);
  }
  return out;
}

}  // namespace vyr
