// The startup table: a snapshot of the string values under the startup keys,
// taken before a scan, and the probe that searches it for a file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/findings.h"

namespace vyr {

// Appends to Engine().startupTable every non-empty REG_SZ value of root\key and
// of all its subkeys (depth first: a key's values, then each subkey in turn)
// whose name fits 260 characters and whose data fits 260 bytes, NUL included.
// Does nothing when the stop flag is set; ends early when it becomes set.
void CollectStartupValues(uint32_t root, const std::string& key);

// Empties the startup table and collects the Run, RunOnce, RunOnceEx and
// RunServices keys, each under HKEY_LOCAL_MACHINE (in each of its views) and
// then under HKEY_CURRENT_USER; stops early when the stop flag is set.
void CollectStartupTable();

// Records every startup-table entry whose data text contains the path (letter
// case folded) as a registry item with the entry's root, key, value name and
// data, line `root\key "name = data"`. A file that differs between the views
// of 64-bit Windows is matched against the entries of its own view and the
// shared ones. The registry is not read again. No
// check is counted. An empty path matches nothing.
std::string ProbeStartupReferences(Finding& finding, const std::string& path);

}  // namespace vyr
