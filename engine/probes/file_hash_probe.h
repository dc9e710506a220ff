// The file-hash probe: a file whose MD5 digest is the expected one.
#pragma once

#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records `path` when the file exists and its digest equals `expectedDigest`
// (compared upper-case), then runs the reference sweep for it. Counts one
// check. Returns the evidence line (the path) or the empty text.
std::string ProbeFileHash(Finding& finding, std::string path, std::string expectedDigest);

}  // namespace vyr
