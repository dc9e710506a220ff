// Starting explorer again after the repair stopped it.
#pragma once

namespace vyr {

// Starts "<Windows directory>\explorer.exe" (lower case, quoted) and waits
// for nothing. True when the process was created; the repair ignores it.
bool RestartExplorer();

}  // namespace vyr
