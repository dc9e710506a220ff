#include "fixer/fix_operations.h"

#include <windows.h>

#include <optional>
#include <string>

#include "common/protected_table.h"
#include "common/win/delete_file.h"
#include "common/win/delete_folder.h"
#include "common/win/key_access.h"
#include "common/win/registry.h"
#include "common/win/registry_restore.h"
#include "common/win/system_family.h"
#include "common/win/wow64.h"

namespace vyr::fixer {
namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteKeyTree(HKEY root, const std::string& keyPath, Wow64View view) {
  // On a path naming the root itself the deletion would empty the whole root.
  if (!NamesSubkey(keyPath)) return;
  // Put back when it ends, if the key survived the deletion.
  std::optional<ScopedKeyFullAccess> access;
  if (win::IsNtFamily()) access.emplace(root, keyPath, view);
  win::DeleteKeyTree(root, keyPath, view);
}

void DeleteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 Wow64View view) {
  std::optional<ScopedKeyFullAccess> access;
  if (win::IsNtFamily()) access.emplace(root, keyPath, view);
  win::DeleteKeyValue(root, keyPath, valueName, view);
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
      if (!IsProtectedKey(op.root, op.keyPath)) {
        DeleteKeyTree(win::RootKey(op.root), op.keyPath, op.view);
      }
      break;
    case FixOpKind::kDeleteValue:
      DeleteValue(win::RootKey(op.root), op.keyPath, op.valueName, op.view);
      break;
    case FixOpKind::kRestoreValue:
      RestoreRegistryValue(win::RootKey(op.root), op.keyPath, op.valueName, FixRestoreData(op),
                           op.view);
      break;
  }
}

}  // namespace vyr::fixer
