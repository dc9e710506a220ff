#include "common/win/system_family.h"

namespace vyr::win {

DWORD PlatformId() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Deprecated because it lies about newer versions; the family it tells.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return 0;
#pragma GCC diagnostic pop
  return info.dwPlatformId;
}

bool IsNtFamily() {
  return PlatformId() == VER_PLATFORM_WIN32_NT;
}

}  // namespace vyr::win
