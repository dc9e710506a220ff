// The engine's side of the deferred fix script: one scrambled operation per
// line, appended to "<hostName>.dat" in the system directory, which fixer.exe
// carries out later.
#pragma once

#include <string>

#include "engine/api/findings.h"

namespace vyr {

enum class FixLineKind { kFile = 0, kFolder = 1, kRegistry = 2 };

// Path of this host's fix script; empty when the host name cannot name a
// file in the system directory.
std::string FixScriptPath();

// Appends the line of one item (the item of the given kind is used, the
// others may be null). A line that could not be read back as the same
// operation is not written.
void AppendFixScriptLine(FixLineKind kind, const FileItem* file, const FolderItem* folder,
                         const RegistryItem* registry);

}  // namespace vyr
