// The path probe: a file or folder, or a whole folder tree.
#pragma once

#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Walk flag 0: records the file or folder at `path` and runs the reference
// sweep for the path, whether it exists or not.
// Walk flag set: records the folder and, depth-first in listing order, every
// folder (not entering names beginning with ".") and file below it, running
// the reference sweep for each file. A path that does not exist is only swept;
// a path that names a file records that file, as walk flag 0 does; a
// protected folder (IsProtectedFolder: the Windows directory, the profile ...)
// is neither recorded nor walked.
// Counts one check per call (and per folder walked) plus one per file listed.
// Returns the evidence lines (one path each) or the empty text.
std::string ProbePath(Finding& finding, int walkFlag, std::string path);

}  // namespace vyr
