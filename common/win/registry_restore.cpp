#include "common/win/registry_restore.h"

#include <string>

#include "common/win/registry.h"
#include "common/win/view_access.h"

namespace vyr {
namespace {

// Size field of the type query: the data itself is not fetched.
constexpr DWORD kTypeQuerySize = 260;

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool RestoreRegistryValue(HKEY root, std::string_view keyPath, std::string_view valueName,
                          std::string_view data, Wow64View view) {
  const std::string path(keyPath);
  const std::string nameText(valueName);
  // A text with a NUL inside would name another, shorter key or value.
  if (path.find('\0') != std::string::npos || nameText.find('\0') != std::string::npos)
    return false;

  win::UniqueKey key;
  const LONG openResult = win::OpenKey(
      root, path, KEY_QUERY_VALUE | KEY_SET_VALUE | win::ViewAccess(view, root, path), key);
  if (openResult != ERROR_SUCCESS) return IsAbsent(openResult);

  // NULL names the default value.
  const char* name = nameText.empty() ? nullptr : nameText.c_str();
  DWORD type = REG_NONE;
  DWORD size = kTypeQuerySize;
  const LONG queried = RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size);
  // A value the threat removed is not made again.
  if (queried != ERROR_SUCCESS) return IsAbsent(queried);

  LONG written = ERROR_SUCCESS;
  switch (type) {
    case REG_SZ:
      // The characters alone, without a terminating zero.
    case REG_BINARY:
      // The text's bytes as they are; it is not read as hexadecimal.
      written = RegSetValueExA(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size()));
      break;
    case REG_DWORD: {
      const int32_t number = DwordFromText(data);
      written = RegSetValueExA(key.get(), name, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&number), sizeof number);
      break;
    }
    default:
      // Other types are left as they are.
      break;
  }
  return written == ERROR_SUCCESS;
}

}  // namespace vyr
