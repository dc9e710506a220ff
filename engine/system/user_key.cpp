#include "engine/system/user_key.h"

#include "common/text.h"
#include "engine/platform/platform.h"

namespace vyr {

std::string FindUserKeyName() {
  platform::UniqueKey users = platform::OpenKey(HKEY_USERS, "");
  if (!users) return {};
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD size = 255;
    const LONG status =
        RegEnumKeyExA(users.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;  // that index only
    const std::string lower = ToLower(std::string_view(name, size));
    if (lower.size() > 25 && lower.starts_with("s-") &&
        lower.find("classes") == std::string::npos) {
      return std::string(name, size);
    }
  }
  return {};
}

}  // namespace vyr
