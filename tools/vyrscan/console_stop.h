// Ctrl+C and Ctrl+Break of vyrscan's console: each asks the running scan to
// stop through the callback sink (ScanEvents::Interrupt); vyrscan then ends
// by itself once the engine has stopped.
#pragma once

namespace vyr::host {

void InstallConsoleStop();
void RemoveConsoleStop();

}  // namespace vyr::host
