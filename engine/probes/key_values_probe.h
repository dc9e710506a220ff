// The key-values probe: records every value of one key.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Records each value of root\key, the default value included, as a registry
// item with its name and data text (ValueDataText). Only REG_SZ, REG_DWORD
// and REG_BINARY values whose name fits 260 characters and whose data fits
// 260 bytes are recorded; the others are passed over. Counts one check per
// value enumerated. Lines: `root\key "name"` for a named value (the data is
// not shown), `root\key "(Default) = data"` for the default value, with
// "REG_BINARY" in place of binary data. A key that cannot be opened with full
// access records nothing.
std::string ProbeKeyValues(Finding& finding, uint32_t root, const std::string& key);

}  // namespace vyr
