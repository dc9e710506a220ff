// The sleeper and test module of the other bitness, which the build puts
// beside this tree's own (sleeper64.exe and test_module64.dll in the 32-bit
// tree, sleeper32.exe and test_module32.dll in the 64-bit one): a process of
// either kind for the engine to meet under WOW64.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sleeper_process.h"

namespace vyr::test {

inline const char* OtherBits() {
  return sizeof(void*) == 8 ? "32" : "64";
}
inline std::string OtherSleeperPath() {
  return BinFolder() + "\\sleeper" + OtherBits() + ".exe";
}
inline std::string OtherTestModulePath() {
  return BinFolder() + "\\test_module" + OtherBits() + ".dll";
}

}  // namespace vyr::test
