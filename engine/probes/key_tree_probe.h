// The key-tree probe: records a key with everything below it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records root\key as a key-level item (line `root\key`), then its values
// (ProbeKeyValues), then each subkey's tree in enumeration order: depth first,
// pre-order. Counts one check per key opened and one per subkey enumerated. A
// subkey whose name does not fit 255 characters (NUL included) is passed over
// and the walk goes on with the next one. A key that cannot be opened with
// full access records nothing.
std::string ProbeKeyTree(Finding& finding, uint32_t root, const std::string& key);

}  // namespace vyr
