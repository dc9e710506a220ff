// The handles this process holds, found by asking about each handle value of
// its own table. GetProcessHandleCount gives 0 under Wine, and the system's
// handle table (NtQuerySystemInformation, class 16) is no way out: Wine 8's
// server walks every process's table for it and, with processes ending
// around it, crashed on a freed one (seen in its core dump), taking every
// program of the prefix with it.
#pragma once

#include <windows.h>

namespace vyr::test {

inline int OwnHandleCount() {
  // A process's handles are the multiples of 4 from 4 up, and a new handle
  // takes the lowest free value: the values in use lie below the most ever
  // open at once, so a long run of free values is past the last one.
  constexpr int kFreeRunAtTheEnd = 4096;
  constexpr int kMostValues = 1 << 20;
  int handles = 0;
  int freeRun = 0;
  for (int value = 4; value / 4 <= kMostValues && freeRun < kFreeRunAtTheEnd; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), &flags)) {
      ++handles;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return handles;
}

}  // namespace vyr::test
