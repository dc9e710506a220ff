#pragma once

namespace vyr {

// Rebuilds the engine's hosts table from the hosts file of this system
// family; a missing or unreadable file leaves the table empty.
void LoadHostsTable();

}  // namespace vyr
