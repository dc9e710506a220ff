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

  for (const HostsEntry& entry : Engine().hostsTable) {
    if (entry.address != address) continue;
    const bool match = containment ? entry.hostText.find(hostText) != std::string::npos
                                   : entry.hostText == hostText;
    if (!match) continue;
    // Every further match would give the same line, already seen.
    const std::string line = hostsPath + " \"" + address + "=" + hostText + "\"";
    auto item = std::make_unique<FileItem>();
    item->kind = kHostsEntry;
    // The matched entry's own key: in containment mode the probe's text is
    // only a fragment of it, and the repair removes lines by their key.
    item->entryKey = entry.key;
    item->path = hostsPath;
    std::string out;
    probes::RecordFile(finding, line, std::move(item), line, probes::Placement::kAppend, out);
    return out;
  }
  return {};
}

}  // namespace vyr
