/*
 * Finds a loaded user hive by its SID-like name under HKEY_USERS; the first match wins.
 */
#include "engine/system/user_key.h"

#include "common/text.h"
#include "common/win/registry.h"

namespace vyr {

std::string FindUserKeyName() {
  const win::UniqueKey users = win::OpenKey(HKEY_USERS, "");
  if (!users) return {};
  win::SubkeyList subkeys(users.get());
  std::string name;
  for (LONG status; (status = subkeys.Next(name)) != ERROR_NO_MORE_ITEMS;) {
    if (status != ERROR_SUCCESS) continue;  // that entry only
    const std::string lower = ToLower(name);
    // The length rules out short service SIDs such as S-1-5-18, and "classes" the companion hives.
    if (lower.size() > 25 && lower.starts_with("s-") &&
        lower.find("classes") == std::string::npos) {
      return name;
    }
  }
  return {};
}

}  // namespace vyr
