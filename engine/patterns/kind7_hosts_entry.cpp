// Kind 7: an entry of the hosts file.
//   7 xxxxxx address "$SK$:" host-text     (host text may begin with "$SF$:")
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/hosts_entry_probe.h"

namespace vyr {

void EvaluateHostsEntry(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::size_t p = sub.find(grammar::kKeyMarker);
  if (p == std::string_view::npos) return;
  const std::string hostText(sub.substr(p + grammar::kKeyMarker.size()));
  if (hostText.empty()) return;
  const std::string address(grammar::From(sub.substr(0, p), 7));
  evidence.file += ProbeHostsEntry(finding, HostsFilePath(), address, hostText);
}

}  // namespace vyr
