// Whether this program runs with an administrator's rights. A repair of a
// standard user's process cannot remove what lies under HKLM, the Windows
// folder or Program Files; the engine then leaves such an item in place (or
// defers it), and the host says why it may have stayed.
#pragma once

namespace vyr::host {

// True when the process token holds the Administrators group enabled (an
// elevated process, or an administrator where there is no UAC).
bool RunsAsAdministrator();

}  // namespace vyr::host
