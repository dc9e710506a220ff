#include "engine/system/user_key.h"

#include "engine/platform/platform.h"
// After windows.h, which it needs: the SID's text form.
#include <sddl.h>

#include <vector>

#include "common/text.h"
#include "common/win/handles.h"
#include "common/win/registry.h"

namespace vyr {

namespace user_key {

std::string TokenUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const win::UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return {};
  // Held in pointer-sized words: TOKEN_USER starts with a pointer.
  std::vector<void*> buffer((size + sizeof(void*) - 1) / sizeof(void*));
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(user->User.Sid, &text) || !text) return {};
  std::string sid = text;
  LocalFree(text);
  return sid;
}

std::string Choose(const std::string& tokenSid) {
  return tokenSid.empty() ? UserKeyByName() : tokenSid;
}

std::string UserKeyByName() {
  const win::UniqueKey users = win::OpenKey(HKEY_USERS, "");
  if (!users) return {};
  win::SubkeyList subkeys(users.get());
  std::string name;
  for (LONG status; (status = subkeys.Next(name)) != ERROR_NO_MORE_ITEMS;) {
    if (status != ERROR_SUCCESS) continue;  // that entry only
    const std::string lower = ToLower(name);
    if (lower.size() > 25 && lower.starts_with("s-") &&
        lower.find("classes") == std::string::npos) {
      return name;
    }
  }
  return {};
}

}  // namespace user_key

std::string FindUserKeyName() {
  // The token names the user this engine runs for, whoever else is signed
  // in; the guess by name stays for a token that cannot be read.
  return user_key::Choose(user_key::TokenUserSid());
}

}  // namespace vyr
