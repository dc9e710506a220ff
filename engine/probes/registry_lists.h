// The registry lists as the probes read them: through the buffers of the
// enumeration they were made for, so that a subkey name of 255 characters or
// more, a value name of 260 or more, or value data of more than 260 bytes
// makes that one entry unreadable (it still counts as a check where the probe
// counts entries).
#pragma once

#include <cstddef>
#include <string>

#include "common/win/registry.h"

namespace vyr::probes {

inline constexpr std::size_t kSubkeyNameChars = 255;  // including the terminating NUL
inline constexpr std::size_t kValueNameChars = 260;   // including the terminating NUL
inline constexpr std::size_t kValueDataBytes = 260;

// The next subkey name; ERROR_MORE_DATA (name cleared) for one too long.
inline LONG NextSubkey(win::SubkeyList& list, std::string& name) {
  const LONG result = list.Next(name);
  if (result == ERROR_SUCCESS && name.size() >= kSubkeyNameChars) {
    name.clear();
    return ERROR_MORE_DATA;
  }
  return result;
}

// The next value; ERROR_MORE_DATA (value cleared) for a name or data too long.
inline LONG NextValue(win::ValueList& list, win::Value& value) {
  const LONG result = list.Next(value);
  if (result == ERROR_SUCCESS &&
      (value.name.size() >= kValueNameChars || value.data.size() > kValueDataBytes)) {
    value = {};
    return ERROR_MORE_DATA;
  }
  return result;
}

}  // namespace vyr::probes
