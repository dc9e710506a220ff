// Whether the shell sees a path as a folder.
#pragma once

#include <string>

namespace vyr {

// True when the shell reports the folder attribute for the item at `path`;
// false for an item the shell does not know (or a path too long for it).
bool IsShellFolder(const std::string& path);

}  // namespace vyr
