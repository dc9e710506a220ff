// The two views of 64-bit Windows. There a 32-bit program and a 64-bit one
// see different keys under HKLM\Software and the class keys, and different
// files in the system folder (the 32-bit one's System32 is SysWOW64). Every
// object the engine finds carries the view it was found in, so that its
// removal, its backup and its restore act on that object and no other.
// Platform-free: the items, the fix script and fixer.exe carry it.
#pragma once

#include <cstdint>

namespace vyr {

enum class Wow64View : int32_t {
  kNone = 0,  // there is one view: 32-bit Windows, or a place both views share
  k32 = 1,    // the view of 32-bit programs (HKLM\Software\Wow6432Node, SysWOW64)
  k64 = 2,    // the view of 64-bit programs (HKLM\Software, the real System32)
};

}  // namespace vyr
