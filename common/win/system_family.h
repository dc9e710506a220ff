// Which family of Windows this is. Windows only; the engine and fixer both
// compile it in.
#pragma once

#include <windows.h>

namespace vyr::win {

// The platform id GetVersionExA reports (VER_PLATFORM_WIN32_NT = 2 for the NT
// family), 0 when the call fails.
DWORD PlatformId();

// True on the NT family; false otherwise, also when the call fails.
bool IsNtFamily();

}  // namespace vyr::win
