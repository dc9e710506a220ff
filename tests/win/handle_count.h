// The handles this process holds, from the system's handle table
// (NtQuerySystemInformation, class 16): GetProcessHandleCount gives 0 under
// Wine. -1 when the table cannot be read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vyr::test {

inline int OwnHandleCount() {
  // SYSTEM_HANDLE_TABLE_ENTRY_INFO; the table's count comes first, padded to
  // a pointer's width.
  struct Entry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT handle;
    PVOID object;
    ULONG grantedAccess;
  };
  using QueryFn = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<ULONG_PTR> buffer(1 << 14);
  for (int round = 0; round < 16; ++round) {
    ULONG needed = 0;
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
    const LONG status = query(kSystemHandleInformation, buffer.data(), size, &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed / sizeof(ULONG_PTR) + 1));
      continue;
    }
    if (status < 0) return -1;
    const ULONG count = static_cast<ULONG>(buffer[0]);
    if ((count * sizeof(Entry)) / sizeof(ULONG_PTR) + 1 > buffer.size()) return -1;
    const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + 1);
    // The table holds the process id in 16 bits.
    const auto own = static_cast<USHORT>(GetCurrentProcessId());
    int handles = 0;
    for (ULONG i = 0; i < count; ++i) handles += entries[i].processId == own ? 1 : 0;
    return handles;
  }
  return -1;
}

}  // namespace vyr::test
