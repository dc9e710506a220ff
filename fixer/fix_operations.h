// Carrying out one operation of the fix script on the machine.
#pragma once

#include "common/fix_script.h"

namespace vyr::fixer {

// Deletes the file, the folder tree, the key tree or the value, or restores
// the value's data, as `op` says. Best effort: every failure is silent, the
// caller goes on with the next operation. On the NT family a key or value
// deletion first opens up the key's access list and puts the previous one
// back on a key that survives; a restore changes no access list.
void ExecuteFixOperation(const FixScriptOp& op);

}  // namespace vyr::fixer
