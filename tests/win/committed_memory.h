// Private memory this process has committed, from the address space itself
// (every allocation of the engine, whichever heap or allocator made it).
// Shared by the memory tests and the benchmarks.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vyr::test {

inline uint64_t CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* address = nullptr;
       VirtualQuery(address, &info, sizeof info) == sizeof info && info.RegionSize > 0;
       address = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    // The last region ends at the top of the address space.
    if (reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize < info.RegionSize) break;
  }
  return total;
}

}  // namespace vyr::test
