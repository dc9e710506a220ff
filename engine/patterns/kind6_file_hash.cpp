// Kind 6: a file with a given MD5 digest.
//   6 LL xxxx relative-path "$MD5$:" digest
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/file_hash_probe.h"

namespace vyr {

void EvaluateFileHash(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const grammar::MarkedBody body = grammar::SplitMarkedBody(sub, grammar::kDigestMarker);
  if (!body.found() || body.text.empty()) return;
  const std::string digest(body.text);
  const int32_t location = grammar::HeaderField(sub, grammar::kLocation);
  const std::string_view relative = body.path;
  if (location == kSystemDirectory) {
    evidence.file += ProbeFileHash(finding, SystemRulePath(relative), digest);
  }
  for (const std::string& path : LocationPaths(location, relative)) {
    evidence.file += ProbeFileHash(finding, path, digest);
  }
}

}  // namespace vyr
