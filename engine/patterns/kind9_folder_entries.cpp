// Kind 9: the files of a folder whose names match a mask.
//   9 LL OO xx relative-folder\mask       (OO option; only 00 is defined)
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/folder_mask_probe.h"

namespace vyr {

namespace {

std::string ProbeMaskPath(Finding& finding, const std::string& path) {
  const std::size_t cut = path.rfind('\\');
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
  const std::string mask = cut == std::string::npos ? path : path.substr(cut + 1);
  return ProbeFolderMask(finding, folder, mask);
}

}  // namespace

void EvaluateFolderEntries(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const int32_t location = grammar::HeaderField(sub, grammar::kLocation);
  if (grammar::HeaderField(sub, grammar::kFolderOption) != 0) return;
  const std::string_view relative = grammar::Body(sub);
  if (location == kSystemDirectory) {
    evidence.file += ProbeMaskPath(finding, SystemRulePath(relative));
  }
  for (const std::string& path : LocationPaths(location, relative)) {
    evidence.file += ProbeMaskPath(finding, path);
  }
}

}  // namespace vyr
