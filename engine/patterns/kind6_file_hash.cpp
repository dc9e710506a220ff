// Kind 6: a file with a given MD5 digest.
//   6 LL xxxx relative-path "$MD5$:" digest
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/file_hash_probe.h"

namespace vyr {

void EvaluateFileHash(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::size_t p = sub.find(grammar::kDigestMarker);
  if (p == std::string_view::npos) return;
  const std::string digest(sub.substr(p + grammar::kDigestMarker.size()));
  if (digest.empty()) return;
  const int32_t location = grammar::HeaderField(sub, 1, 2);
  const std::string_view relative = grammar::From(sub.substr(0, p), 7);
  if (location == kSystemDirectory) {
    evidence.file += ProbeFileHash(finding, SystemRulePath(relative), digest);
  }
  evidence.file += ProbeFileHash(finding, LocationPath(location, relative), digest);
}

}  // namespace vyr
