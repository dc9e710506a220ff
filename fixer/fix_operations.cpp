#include "fixer/fix_operations.h"

#include <windows.h>

#include <optional>
#include <string>

#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "common/win/code_page.h"
#include "common/win/exact_object.h"
#include "common/win/key_access.h"
#include "common/win/registry.h"
#include "common/win/registry_link.h"
#include "common/win/registry_restore.h"
#include "common/win/system_family.h"
#include "common/win/view_access.h"

namespace vyr::fixer {
namespace {

void ReportLeft(const FixContext& context, std::string_view what, std::string_view reason) {
  if (context.report == nullptr) return;
  std::string line(kLeftInPlace);
  line += what;
  line += " (";
  line += reason;
  line += ")\n";
  std::fwrite(line.data(), 1, line.size(), context.report);
  std::fflush(context.report);
}

// "HKCU\Software\X", and for a value ", value Name" (", default value").
std::string RegistryName(const FixScriptOp& op) {
  std::string name = std::string(RootShortName(op.root)) + "\\" + op.keyPath;
  if (op.kind == FixOpKind::kDeleteKey) return name;
  return name + (op.valueName.empty() ? ", default value" : ", value " + op.valueName);
}

std::optional<std::string_view> ReasonFor(win::RemovalResult result) {
  switch (result) {
    case win::RemovalResult::kRemoved:
    case win::RemovalResult::kAbsent:
      return std::nullopt;
    case win::RemovalResult::kChanged:
      return kChangedReason;
    case win::RemovalResult::kLink:
      return kLinkReason;
    case win::RemovalResult::kNotEmpty:
      return kNotEmptyReason;
    case win::RemovalResult::kFailed:
      break;
  }
  return kFailedReason;
}

void RemoveExact(const FixScriptOp& op, const FixContext& context) {
  const bool folder = op.kind == FixOpKind::kRemoveExactFolder;
  const win::ExactPath path{win::Widen(op.path, CP_UTF8), op.baseLength};
  // The reader took only valid UTF-8 with a base inside the path; anything
  // else here cannot name the object exactly.
  if (path.path.empty() || path.baseLength > path.path.size()) {
    ReportLeft(context, op.path, kFailedReason);
    return;
  }
  const bool isProtected = folder ? context.protectedPaths.IsProtectedFolder(path.path)
                                  : context.protectedPaths.IsProtectedFile(path.path);
  if (isProtected) {
    ReportLeft(context, op.path, kProtectedReason);
    return;
  }
  const win::RemovalResult result = folder ? win::RemoveExactFolder(path, op.stamp, context.checks)
                                           : win::RemoveExactFile(path, op.stamp, context.checks);
  if (const std::optional<std::string_view> reason = ReasonFor(result)) {
    ReportLeft(context, op.path, *reason);
  }
}

// False when the tree holds a registry link: nothing is deleted then.
bool DeleteKeyTree(HKEY root, const std::string& keyPath, Wow64View view) {
  // On a path naming the root itself the deletion would empty the whole root.
  if (!NamesSubkey(keyPath)) return true;
  // Put back when it ends, if the key survived the deletion.
  std::optional<ScopedKeyFullAccess> access;
  if (win::IsNtFamily()) access.emplace(root, keyPath, view);
  // Asked once the access list is open: a locked key cannot be listed before.
  if (win::KeyTreeHoldsLink(root, keyPath, view)) return false;
  win::DeleteKeyTree(root, keyPath, view);
  return true;
}

void DeleteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                 Wow64View view) {
  std::optional<ScopedKeyFullAccess> access;
  if (win::IsNtFamily()) access.emplace(root, keyPath, view);
  win::DeleteKeyValue(root, keyPath, valueName, view);
}

void ChangeRegistry(const FixScriptOp& op, const FixContext& context) {
  // A standard key (Run, CLSID, Uninstall ...) holds other programs'
  // entries: a script written by any engine never removes it.
  if (op.kind == FixOpKind::kDeleteKey && IsProtectedKey(op.root, op.keyPath)) return;
  const HKEY root = win::RootKey(op.root);
  // Asked right before acting: a link below the standard key would carry the
  // change into the key it names.
  if (win::KeyPathHasLink(root, op.keyPath, op.view)) {
    ReportLeft(context, RegistryName(op), kLinkReason);
    return;
  }
  switch (op.kind) {
    case FixOpKind::kDeleteKey:
      if (!DeleteKeyTree(root, op.keyPath, op.view)) {
        ReportLeft(context, RegistryName(op), kHoldsLinkReason);
      }
      break;
    case FixOpKind::kDeleteValue:
      DeleteValue(root, op.keyPath, op.valueName, op.view);
      break;
    case FixOpKind::kRestoreValue:
      RestoreRegistryValue(root, op.keyPath, op.valueName, FixRestoreData(op), op.view);
      break;
    default:
      break;
  }
}

}  // namespace

void ExecuteFixOperation(const FixScriptOp& op, const FixContext& context) {
  switch (op.kind) {
    case FixOpKind::kDeleteFile:
    case FixOpKind::kDeleteFolder:
      ReportLeft(context, op.path, kOlderVersionReason);
      break;
    case FixOpKind::kDeleteExactFile:
    case FixOpKind::kRemoveExactFolder:
      RemoveExact(op, context);
      break;
    case FixOpKind::kDeleteKey:
    case FixOpKind::kDeleteValue:
    case FixOpKind::kRestoreValue:
      ChangeRegistry(op, context);
      break;
  }
}

}  // namespace vyr::fixer
