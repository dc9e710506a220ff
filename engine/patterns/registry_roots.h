#pragma once

#include <cstdint>

#include "common/registry_roots.h"

namespace vyr {

// Root digits of the pattern language: 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU, 4 HKCC.
// Any other digit names no root (0): its key can never be opened.
inline uint32_t RootFromDigit(int32_t digit) {
  switch (digit) {
    case 0:
      return kClassesRoot;
    case 1:
      return kCurrentUser;
    case 2:
      return kLocalMachine;
    case 3:
      return kUsers;
    case 4:
      return kCurrentConfig;
    default:
      return 0;
  }
}

}  // namespace vyr
