// Putting a registry value's clean data back. Windows only; the engine's
// repair and fixer both compile it in, so both write a value the same way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "common/object_view.h"
#include "common/text.h"

namespace vyr {

// Rewrites the existing value `valueName` (empty: the default value) of
// root\keyPath (in `view`) with `data`, according to the type the value has now: REG_SZ
// as the characters without a terminating zero, REG_DWORD as the number
// DwordFromText reads, REG_BINARY as the raw characters. Other types are left
// as they are, and a missing value is never created. `data` is the text to
// write; a caller maps its "empty data" marker to the empty text first.
//
// True when the data was written or there is nothing to write (no such key
// or value, another type); false when the key or value is there but cannot be got
// at (denied access, say), or the write fails.
bool RestoreRegistryValue(HKEY root, std::string_view keyPath, std::string_view valueName,
                          std::string_view data, Wow64View view);

// The number a REG_DWORD restore writes, read as every number field of the
// system is: leading white space, an optional sign and the digits up to the
// first other character; no digit gives 0, and a number beyond the 32-bit
// range gives the nearest limit.
inline int32_t DwordFromText(std::string_view text) {
  return ParseLeadingDecimal(text);
}

}  // namespace vyr
