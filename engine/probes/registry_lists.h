// The registry lists as the probes read them: through the buffers of the
// enumeration they were made for, so that a subkey name of 255 characters or
// more, a value name of 260 or more, or value data of more than 260 bytes
// makes that one entry unreadable (it still counts as a check where the probe
// counts entries).
#pragma once

#include <cstddef>
#include <string>

#include "common/win/registry.h"
#include "engine/probes/evidence.h"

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

// Goes through the entries `next` gives (NextSubkey or NextValue on one
// list) until the list ends or a stop is asked for: one check for each
// entry, an unreadable one passed over, `each` called for every other.
template <class Next, class Each>
void ForEachListed(Next&& next, Each&& each) {
  while (!StopRequested()) {
    const LONG result = next();
    if (result == ERROR_NO_MORE_ITEMS) return;
    CountCheck();
    if (result == ERROR_SUCCESS) each();
  }
}

}  // namespace vyr::probes
