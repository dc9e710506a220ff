#include "fixer/fix_operations.h"

#include <windows.h>

#include <shlwapi.h>

#include <optional>
#include <string>

#include "common/protected_table.h"
#include "common/win/delete_file.h"
#include "common/win/delete_folder.h"
#include "common/win/key_access.h"
#include "common/win/registry_restore.h"

namespace vyr::fixer {
namespace {

// The predefined root handle the value stands for (sign-extended, as the
// Windows headers define them).
HKEY RootKey(uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

// Asked anew for every operation, as the script may be long.
bool IsNtFamily() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return false;
#pragma GCC diagnostic pop
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteKeyTree(HKEY root, const std::string& keyPath) {
  // On a path naming the root itself the deletion would empty the whole root.
  if (!NamesSubkey(keyPath)) return;
  // Put back when it ends, if the key survived the deletion.
  std::optional<ScopedKeyFullAccess> access;
  if (IsNtFamily()) access.emplace(root, keyPath);
  SHDeleteKeyA(root, keyPath.c_str());
}

void DeleteValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
  std::optional<ScopedKeyFullAccess> access;
  if (IsNtFamily()) access.emplace(root, keyPath);
  // NULL names the default value.
  SHDeleteValueA(root, keyPath.c_str(), valueName.empty() ? nullptr : valueName.c_str());
}

}  // namespace

void ExecuteFixOperation(const FixScriptOp& op) {
  switch (op.kind) {
    case FixOpKind::kDeleteFile:
      // Clears the protecting attributes first; a missing file is no error.
      ForceDeleteFile(op.path);
      break;
    case FixOpKind::kDeleteFolder:
      if (Exists(op.path)) DeleteFolderTree(op.path);
      break;
    case FixOpKind::kDeleteKey:
      // A standard key (Run, CLSID, Uninstall ...) holds other programs'
      // entries: a script written by any engine never removes it.
      if (!IsProtectedKey(op.root, op.keyPath)) DeleteKeyTree(RootKey(op.root), op.keyPath);
      break;
    case FixOpKind::kDeleteValue:
      DeleteValue(RootKey(op.root), op.keyPath, op.valueName);
      break;
    case FixOpKind::kRestoreValue:
      RestoreRegistryValue(RootKey(op.root), op.keyPath, op.valueName, FixRestoreData(op));
      break;
  }
}

}  // namespace vyr::fixer
