#include "engine/repair/registry_repair.h"

#include <array>
#include <optional>
#include <string>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "common/win/registry_link.h"
#include "common/win/registry_restore.h"
#include "common/win/view_access.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"

namespace vyr {
namespace {

using win::UniqueKey;

// Kept in lower case, because IsServiceKeyPath compares them with a lower-cased path.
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

// A key that cannot be opened for a reason other than its absence (denied
// access, say) counts as still there.
bool KeyRemains(HKEY root, const std::string& keyPath, Wow64View view) {
  UniqueKey key;
  return !IsAbsent(
      win::OpenKey(root, keyPath, KEY_QUERY_VALUE | win::ViewAccess(view, root, keyPath), key));
}

bool ValueRemains(HKEY root, const std::string& keyPath, const std::string& valueName,
                  Wow64View view) {
  UniqueKey key;
  const LONG opened =
      win::OpenKey(root, keyPath, KEY_QUERY_VALUE | win::ViewAccess(view, root, keyPath), key);
  if (opened != ERROR_SUCCESS) return !IsAbsent(opened);
  win::Value value;
  return !IsAbsent(win::ReadValue(key.get(), valueName, value));
}

void DisableService(HKEY root, const std::string& keyPath, Wow64View view) {
  UniqueKey key;
  if (win::OpenKey(root, keyPath, KEY_SET_VALUE | win::ViewAccess(view, root, keyPath), key) !=
      ERROR_SUCCESS) {
    return;
  }
  const DWORD start = kServiceDisabled;
  RegSetValueExA(key.get(), "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start),
                 sizeof start);
}

RegistryRepairResult Done(bool done) {
  return done ? RegistryRepairResult::kDone : RegistryRepairResult::kNeedsWork;
}

RegistryRepairResult DeleteKey(HKEY root, const std::string& keyPath, Wow64View view) {
  // A deletion on an empty path would empty the whole root.
  if (!NamesSubkey(keyPath)) return RegistryRepairResult::kNeedsWork;
  // A link anywhere in the tree would carry the deletion into the key it
  // names: such a tree is left whole, its service "Start" included. A key
  // whose access list keeps it from being listed is looked at again once
  // the list is opened up.
  const bool clear = !win::KeyTreeHoldsLink(root, keyPath, view);
  if (!clear && Engine().ntFamily != 1) return RegistryRepairResult::kLinked;
  if (clear && IsServiceKeyPath(keyPath)) DisableService(root, keyPath, view);
  std::optional<ScopedKeyFullAccess> access;
  if (Engine().ntFamily == 1) access.emplace(root, keyPath, view);
  // Such a key gets no "Start": it has to wait for the check, which has to
  // wait for the change.
  if (!clear && win::KeyTreeHoldsLink(root, keyPath, view)) return RegistryRepairResult::kLinked;
  win::DeleteKeyTree(root, keyPath, view);
  // Checked before a surviving key gets its own access list back, which may
  // not let us look.
  return Done(!KeyRemains(root, keyPath, view));
}

bool DeleteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 Wow64View view) {
  std::optional<ScopedKeyFullAccess> access;
  if (Engine().ntFamily == 1) access.emplace(root, keyPath, view);
  win::DeleteKeyValue(root, keyPath, valueName, view);
  // Evaluated while the access object still lives, as in DeleteKey.
  return !ValueRemains(root, keyPath, valueName, view);
}

bool RestoreValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                  std::string_view replacement, Wow64View view) {
  // An empty replacement never arrives here, because RegistryOperationFor turns it into a
  // deletion. Empty data therefore travels as kNullReplacement and becomes an empty text at this
  // point.
  return RestoreRegistryValue(root, keyPath, valueName,
                              replacement == kNullReplacement ? std::string_view() : replacement,
                              view);
}

}  // namespace

bool IsServiceKeyPath(std::string_view keyPath) {
  const std::string lower = ToLower(keyPath);
  for (std::string_view path : kServicePaths) {
    // A match anywhere in the path is enough, so a key deeper down, such as
    // "System\CurrentControlSet\Services\abc\Parameters", counts as well and gets a start value
    // before its deletion.
    if (lower.find(path) != std::string::npos) return true;
  }
  return false;
}

RegistryRepairResult ApplyRegistryItem(uint32_t root, std::string_view keyPath,
                                       std::string_view valueName, RegistryTarget target,
                                       std::string_view replacement, Wow64View view) {
  // A handle value outside the five roots could name any open key.
  if (!IsPredefinedRoot(root)) return RegistryRepairResult::kNeedsWork;
  const HKEY rootKey = win::RootKey(root);
  const std::string key(keyPath);
  // Asked again here, not only when the repair was planned: a link made since
  // would turn this deletion or write onto another key.
  if (win::KeyPathHasLink(rootKey, key, view)) return RegistryRepairResult::kLinked;
  const std::string name(valueName);
  switch (RegistryOperationFor(target, replacement)) {
    case RegistryOperation::kDeleteKey:
      return DeleteKey(rootKey, key, view);
    case RegistryOperation::kDeleteDefaultValue:
      return Done(DeleteValue(rootKey, key, "", view));
    case RegistryOperation::kDeleteValue:
      return Done(DeleteValue(rootKey, key, name, view));
    case RegistryOperation::kRestoreDefaultValue:
      return Done(RestoreValue(rootKey, key, "", replacement, view));
    case RegistryOperation::kRestoreValue:
      return Done(RestoreValue(rootKey, key, name, replacement, view));
  }
  return RegistryRepairResult::kNeedsWork;
}

bool RepairRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                        RegistryTarget target, std::string_view replacement, Wow64View view) {
  return ApplyRegistryItem(root, keyPath, valueName, target, replacement, view) ==
         RegistryRepairResult::kDone;
}

}  // namespace vyr
