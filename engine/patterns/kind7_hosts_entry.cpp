// Kind 7: an entry of the hosts file.
//   7 xxxxxx address "$SK$:" host-text     (host text may begin with "$SF$:")
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/hosts_entry_probe.h"

namespace vyr {

void EvaluateHostsEntry(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const grammar::MarkedBody body = grammar::SplitMarkedBody(sub, grammar::kKeyMarker);
  if (!body.found() || body.text.empty()) return;
  const std::string hostText(body.text);
  const std::string address(body.path);
  evidence.file += ProbeHostsEntry(finding, HostsFilePath(), address, hostText);
}

}  // namespace vyr
