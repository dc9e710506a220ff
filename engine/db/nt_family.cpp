/*
 * Compares the platform id with VER_PLATFORM_WIN32_NT to recognise NT-family Windows.
 */
#include "engine/db/nt_family.h"

#include "engine/platform/platform.h"

namespace vyr {

bool IsNtFamily() {
  return vyr::platform::PlatformId() == VER_PLATFORM_WIN32_NT;
}

}  // namespace vyr
