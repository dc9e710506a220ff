// Kind 2: a file or folder, optionally with everything below it.
//   2 LL W xxx relative-path      (LL location, W walk flag)
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/path_probe.h"

namespace vyr {

void EvaluateFileOrFolder(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const int32_t location = grammar::HeaderField(sub, 1, 2);
  const int32_t walk = grammar::HeaderField(sub, 3, 1);
  const std::string_view relative = grammar::From(sub, 7);
  if (location == kSystemDirectory) {
    evidence.file += ProbePath(finding, walk, SystemRulePath(relative));
  }
  evidence.file += ProbePath(finding, walk, LocationPath(location, relative));
}

}  // namespace vyr
