// One evaluator per sub-pattern kind. Each takes the prepared sub-pattern
// text (trimmed, separator escape replaced; position 0 is the kind digit and
// the text is at least as long as its kind's header) and adds what its
// probes return to the record's evidence texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/model/findings.h"
#include "engine/model/locations.h"

namespace vyr {

struct RecordEvidence {
  std::string file;      // lines of the file-side probes
  std::string registry;  // lines of the registry-side probes
};

void EvaluateRegistryPattern(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateFileOrFolder(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateClassSweep(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateProgramNameSweep(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateInternetShortcut(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateFileHash(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateHostsEntry(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateMultiViewRegistry(Finding& finding, std::string_view sub, RecordEvidence& evidence);
void EvaluateFolderEntries(Finding& finding, std::string_view sub, RecordEvidence& evidence);

// Location L joined with a relative path by a backslash, a leading
// backslash removed (L resolved to nothing).
std::string LocationPath(int32_t location, std::string_view relative);
// The same relative path under the Windows directory's "System" folder, which
// the file-system kinds try first for the system directory (location 23).
std::string SystemRulePath(std::string_view relative);

}  // namespace vyr
