// Kind 5: an Internet shortcut that points at a given URL.
//   5 LL xxxx relative-path "$LK$:" url
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/internet_shortcut_probe.h"

namespace vyr {

void EvaluateInternetShortcut(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const grammar::MarkedBody body = grammar::SplitMarkedBody(sub, grammar::kLinkMarker);
  if (!body.found() || body.text.empty()) return;
  const std::string url(body.text);
  const int32_t location = grammar::HeaderField(sub, grammar::kLocation);
  const std::string_view relative = body.path;
  if (location == kSystemDirectory) {
    evidence.file += ProbeInternetShortcut(finding, SystemRulePath(relative), url);
  }
  for (const std::string& path : LocationPaths(location, relative)) {
    evidence.file += ProbeInternetShortcut(finding, path, url);
  }
}

}  // namespace vyr
