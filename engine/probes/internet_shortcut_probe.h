// The Internet shortcut probe: a .url file that points at a given address.
#pragma once

#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records the shortcut (evidence line: path, a blank and the lower-cased URL
// in quotes) when its "URL" entry equals `url`, letter case aside. Counts one
// check and runs the reference sweep for the shortcut path in every case.
// Returns the evidence lines recorded, or the empty text.
std::string ProbeInternetShortcut(Finding& finding, std::string shortcutPath, std::string url);

}  // namespace vyr
