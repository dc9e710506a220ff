// The subkeys probe: records the direct subkeys of a key.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records each direct subkey of root\key (not the key itself, and without
// entering the subkeys) as a key-level item of that subkey, line
// `root\key\subkey`. The item names the subkey rather than the probed key, so
// that a repair removes what the line shows and nothing beside it; the line is
// the same one the key-tree probe writes for that subkey, and the duplicate
// check treats both as one piece of evidence. Counts one check per subkey. A
// name that does not fit 255 characters (NUL included) is passed over. A key
// that cannot be opened with full access, or has no subkeys, records nothing.
std::string ProbeSubkeys(Finding& finding, uint32_t root, const std::string& key);

}  // namespace vyr
