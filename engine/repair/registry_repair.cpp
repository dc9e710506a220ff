#include "engine/repair/registry_repair.h"

#include <array>
#include <optional>
#include <string>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "common/win/registry_restore.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"

namespace vyr {
namespace {

using win::UniqueKey;

constexpr std::array<std::string_view, 4> kServicePaths = {
    "system\\currentcontrolset\\services",
    "system\\controlset001\\services",
    "system\\controlset002\\services",
    "system\\controlset003\\services",
};

constexpr DWORD kServiceDisabled = 4;

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

// NULL names the default value.
const char* ValueNameArg(const std::string& name) {
  return name.empty() ? nullptr : name.c_str();
}

// A key that cannot be opened for a reason other than its absence (denied
// access, say) counts as still there.
bool KeyRemains(HKEY root, const std::string& keyPath) {
  UniqueKey key;
  return !IsAbsent(win::OpenKey(root, keyPath, KEY_QUERY_VALUE, key));
}

bool ValueRemains(HKEY root, const std::string& keyPath, const std::string& valueName) {
  UniqueKey key;
  const LONG opened = win::OpenKey(root, keyPath, KEY_QUERY_VALUE, key);
  if (opened != ERROR_SUCCESS) return !IsAbsent(opened);
  win::Value value;
  return !IsAbsent(win::ReadValue(key.get(), valueName, value));
}

void DisableService(HKEY root, const std::string& keyPath) {
  UniqueKey key;
  if (win::OpenKey(root, keyPath, KEY_SET_VALUE, key) != ERROR_SUCCESS) return;
  const DWORD start = kServiceDisabled;
  RegSetValueExA(key.get(), "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start),
                 sizeof start);
}

bool DeleteKey(HKEY root, const std::string& keyPath) {
  // SHDeleteKeyA on an empty path would empty the whole root.
  if (!NamesSubkey(keyPath)) return false;
  if (IsServiceKeyPath(keyPath)) DisableService(root, keyPath);
  std::optional<ScopedKeyFullAccess> access;
  if (Engine().ntFamily == 1) access.emplace(root, keyPath);
  SHDeleteKeyA(root, keyPath.c_str());
  // Checked before a surviving key gets its own access list back, which may
  // not let us look.
  return KeyRemains(root, keyPath) ? 0 : 1;
}

bool DeleteValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
  std::optional<ScopedKeyFullAccess> access;
  if (Engine().ntFamily == 1) access.emplace(root, keyPath);
  SHDeleteValueA(root, keyPath.c_str(), ValueNameArg(valueName));
  return ValueRemains(root, keyPath, valueName) ? 0 : 1;
}

bool RestoreValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                  std::string_view replacement) {
  return RestoreRegistryValue(root, keyPath, valueName,
                              replacement == kNullReplacement ? std::string_view() : replacement);
}

}  // namespace

RegistryOperation RegistryOperationFor(RegistryTarget target, std::string_view replacement) {
  switch (target) {
    case RegistryTarget::kKey:
      return RegistryOperation::kDeleteKey;
    case RegistryTarget::kDefaultValue:
      return replacement.empty() ? RegistryOperation::kDeleteDefaultValue
                                 : RegistryOperation::kRestoreDefaultValue;
    case RegistryTarget::kNamedValue:
      break;
  }
  return replacement.empty() ? RegistryOperation::kDeleteValue : RegistryOperation::kRestoreValue;
}

bool IsServiceKeyPath(std::string_view keyPath) {
  const std::string lower = ToLower(keyPath);
  for (std::string_view path : kServicePaths) {
    if (lower.find(path) != std::string::npos) return true;
  }
  return false;
}

bool RepairRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                        RegistryTarget target, std::string_view replacement) {
  // A handle value outside the five roots could name any open key.
  if (!IsPredefinedRoot(root)) return false;
  const HKEY rootKey = win::RootKey(root);
  const std::string key(keyPath);
  const std::string name(valueName);
  switch (RegistryOperationFor(target, replacement)) {
    case RegistryOperation::kDeleteKey:
      return DeleteKey(rootKey, key);
    case RegistryOperation::kDeleteDefaultValue:
      return DeleteValue(rootKey, key, "");
    case RegistryOperation::kDeleteValue:
      return DeleteValue(rootKey, key, name);
    case RegistryOperation::kRestoreDefaultValue:
      return RestoreValue(rootKey, key, "", replacement);
    case RegistryOperation::kRestoreValue:
      return RestoreValue(rootKey, key, name, replacement);
  }
  return false;
}

}  // namespace vyr
