// One evaluator per sub-pattern kind. Each takes the prepared sub-pattern
// text (trimmed, separator escape replaced; position 0 is the kind digit and
// the text is at least as long as its kind's header) and adds what its
// probes return to the record's evidence texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// LocationPath, and on 64-bit Windows for Program Files and Common Files
// also the same relative path in the 32-bit programs' folder of the pair
// (ResolvePairedLocation): both are looked at, each under its real name.
std::vector<std::string> LocationPaths(int32_t location, std::string_view relative);
// The resolver of folder tokens for the second look of a registry
// sub-pattern: the paired folder where a number has one, else the folder.
std::string PairedFolderTokens(uint32_t number);
// The same relative path under the Windows directory's "System" folder, which
// the file-system kinds try first for the system directory (location 23).
std::string SystemRulePath(std::string_view relative);

}  // namespace vyr
