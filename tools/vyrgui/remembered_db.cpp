/*
 * Keeps one path as a string value under the current user's registry key, which the reader and the
 * writer name through the same two constants. Neither reports why it failed.
 */
#include "tools/vyrgui/remembered_db.h"

#include <windows.h>

#include "common/win/registry.h"

namespace vyr::gui {

namespace {

constexpr char kKey[] = "Software\\Vyr\\vyrgui";
constexpr char kValue[] = "MainDb";

}  // namespace

std::string RememberedMainDb() {
  const win::UniqueKey key = win::OpenKey(HKEY_CURRENT_USER, kKey, KEY_QUERY_VALUE);
  win::Value value;
  if (!key || win::ReadValue(key.get(), kValue, value) != ERROR_SUCCESS || value.type != REG_SZ) {
    return {};
  }
  std::string path(value.data.begin(), value.data.end());
  // Registry string data may or may not end in a null, so the path is cut at the first one, if
  // there is one.
  path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  return path;
}

bool RememberMainDb(const std::string& path) {
  HKEY created = nullptr;
  // Opens the key when it already exists.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const win::UniqueKey key(created);
  // The size of a REG_SZ value counts its terminating null.
  return RegSetValueExA(key.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace vyr::gui
