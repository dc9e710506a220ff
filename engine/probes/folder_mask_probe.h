// The folder-mask probe: the files of one folder whose names match a mask.
#pragma once

#include <string>

#include "engine/model/findings.h"
#include "engine/platform/platform.h"

namespace vyr {

// Lists `folder`\`mask` (wildcards allowed, not recursive) and records every
// entry that is a file with the archive attribute and a name not beginning
// with ".", running the reference sweep for each. Counts one check per such
// file. Returns the evidence lines (one path each) or the empty text.
// An empty folder lists `mask` in the current folder, and the entries are
// recorded by their bare names, as a relative path of the path probe is.
// In a system folder (IsSystemFolder) a mask that matches a name of the
// system's own programs (MaskMatchesSystemProgram: "*.dll", "*.exe" ...)
// lists nothing: it cannot tell the threat's files from the system's there.
std::string ProbeFolderMask(Finding& finding, std::string folder, std::string mask);

// Whether the probe takes a listed entry: a file (not a folder) carrying the
// archive attribute whose name does not begin with ".".
bool MaskTakesEntry(const WIN32_FIND_DATAA& entry);

}  // namespace vyr
