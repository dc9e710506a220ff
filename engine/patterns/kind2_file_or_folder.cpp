// Kind 2: a file or folder, optionally with everything below it.
//   2 LL W xxx relative-path      (LL location, W walk flag)
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/path_probe.h"

namespace vyr {

void EvaluateFileOrFolder(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const int32_t location = grammar::HeaderField(sub, grammar::kLocation);
  const int32_t walk = grammar::HeaderField(sub, grammar::kWalkFlag);
  const std::string_view relative = grammar::Body(sub);
  if (location == kSystemDirectory) {
    evidence.file += ProbePath(finding, walk, SystemRulePath(relative));
  }
  for (const std::string& path : LocationPaths(location, relative)) {
    evidence.file += ProbePath(finding, walk, path);
  }
}

}  // namespace vyr
