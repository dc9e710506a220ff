// Kind 5: an Internet shortcut that points at a given URL.
//   5 LL xxxx relative-path "$LK$:" url
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/internet_shortcut_probe.h"

namespace vyr {

void EvaluateInternetShortcut(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::size_t p = sub.find(grammar::kLinkMarker);
  if (p == std::string_view::npos) return;
  const std::string url(sub.substr(p + grammar::kLinkMarker.size()));
  if (url.empty()) return;
  const int32_t location = grammar::HeaderField(sub, 1, 2);
  const std::string_view relative = grammar::From(sub.substr(0, p), 7);
  if (location == kSystemDirectory) {
    evidence.file += ProbeInternetShortcut(finding, SystemRulePath(relative), url);
  }
  evidence.file += ProbeInternetShortcut(finding, LocationPath(location, relative), url);
}

}  // namespace vyr
