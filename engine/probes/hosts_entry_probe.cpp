#include "engine/probes/hosts_entry_probe.h"

#include <string_view>

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"

namespace vyr {
namespace {

constexpr std::string_view kContainsMarker = "$SF$:";

}  // namespace

std::string ProbeHostsEntry(Finding& finding, std::string hostsPath, std::string address,
                            std::string hostText) {
  if (probes::StopRequested()) return {};
  probes::CountCheck();
  if (!platform::PathExists(hostsPath)) return {};

  // The bare marker is an ordinary host text, compared as it stands.
  const bool containment =
      hostText.size() > kContainsMarker.size() && hostText.starts_with(kContainsMarker);
  if (containment) hostText.erase(0, kContainsMarker.size());
  address = ToLower(address);
  hostText = ToLower(hostText);

  std::string out;
  for (const HostsEntry& entry : Engine().hostsTable) {
    if (probes::StopRequested()) break;
    if (entry.address != address) continue;
    const bool match = containment ? entry.hostText.find(hostText) != std::string::npos
                                   : entry.hostText == hostText;
    if (!match) continue;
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
