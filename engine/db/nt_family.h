#pragma once

namespace vyr {

// True when the system is of the NT family (GetVersionExA platform id 2);
// false otherwise, also when the call fails.
bool IsNtFamily();

}  // namespace vyr
