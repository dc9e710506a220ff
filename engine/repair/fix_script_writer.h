// The engine's side of the deferred fix script: one scrambled operation per
// line, appended to "<hostName>.dat" in the system directory, which fixer.exe
// carries out later.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/fix_script.h"
#include "engine/model/findings.h"

namespace vyr {

// Path of this host's fix script; empty when the host name cannot name a
// file in the system directory.
std::string FixScriptPath();

// The operations that defer an item: a file exactly as the repair examined
// it; of a folder every entry of its tree, each before the folder holding
// it. None for an item the repair did not examine.
std::vector<FixScriptOp> FixOpsFor(const FileItem& item);
std::vector<FixScriptOp> FixOpsFor(const FolderItem& item);
FixScriptOp FixOpFor(const RegistryItem& item);

// The operation as the script will give it back (fields of other kinds
// dropped); nullopt when no line can carry it.
std::optional<FixScriptOp> ScriptedFixOp(const FixScriptOp& op);

// Appends the line of one operation. False when no line was written: the
// script cannot be named or written, or the line could not be read back as
// the same operation.
bool AppendFixScriptOp(const FixScriptOp& op);

// Every operation the script holds now, read back from the file as fixer.exe
// will read it (complete lines only); empty when there is no script.
std::vector<FixScriptOp> ReadFixScriptOps();

}  // namespace vyr
