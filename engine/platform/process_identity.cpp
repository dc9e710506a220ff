#include "engine/platform/process_identity.h"

namespace vyr::platform {

namespace {

// PROCESS_QUERY_LIMITED_INFORMATION, which the headers of the oldest target
// systems lack. It exists from Windows Vista on and reaches processes that
// refuse the full right; older systems refuse it, and grant the full one.
constexpr DWORD kQueryLimitedInformation = 0x1000;
constexpr DWORD kQueryRights[] = {PROCESS_QUERY_INFORMATION, kQueryLimitedInformation};

uint64_t StartTimeOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

win::UniqueHandle OpenWithQuery(DWORD processId, DWORD access) {
  for (const DWORD query : kQueryRights) {
    if (win::UniqueHandle process(OpenProcess(access | query, FALSE, processId)); process) {
      return process;
    }
  }
  return {};
}

}  // namespace

uint64_t ProcessStartTime(DWORD processId) {
  const win::UniqueHandle process = OpenWithQuery(processId, 0);
  return process ? StartTimeOf(process.get()) : 0;
}

win::UniqueHandle OpenSameProcess(DWORD processId, uint64_t startTime, DWORD access) {
  if (startTime == 0) return win::UniqueHandle(OpenProcess(access, FALSE, processId));
  win::UniqueHandle process = OpenWithQuery(processId, access);
  if (!process || StartTimeOf(process.get()) != startTime) return {};
  return process;
}

}  // namespace vyr::platform
