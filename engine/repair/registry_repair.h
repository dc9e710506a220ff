// Applying one registry evidence item: deleting the key or value a threat
// made, or putting a changed value's clean data back.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/win/registry_restore.h"  // DwordFromText
#include "engine/model/findings.h"
#include "engine/model/item_action.h"  // RegistryOperation

namespace vyr {

// Applies the item's operation to root\keyPath in `view` (`valueName` names the value
// of a kNamedValue target; an empty name there is the default value too). A key below one of the
// services paths gets "Start" = 4 (disabled) before it is deleted; with the
// engine's ntFamily flag set, the key's access list is opened up for a
// deletion and put back afterwards when the key survives. A restore rewrites
// an existing REG_SZ, REG_DWORD or REG_BINARY value from the replacement text
// and never creates a value.
//
enum class RegistryRepairResult {
  kDone,       // gone, clean data written, or nothing to do
  kNeedsWork,  // still there: retried, then deferred to the fix script
  kLinked,     // refused, nothing touched: a registry link is on the way or in the tree
};

// False (anything but kDone) means the item still needs work, so that the
// caller retries it
// and finally defers it to the fix script:
//  - a deletion after which the key or value is still there (or cannot be
//    shown to be gone: it cannot be opened for a reason other than its
//    absence, or the root is not one of the five predefined roots);
//  - a key deletion refused because the path names the root itself;
//  - any operation refused, with nothing touched, because the key or a key
//    between it and the standard key above it is a registry link
//    (win::KeyPathHasLink), or a key deletion because the tree holds one
//    (win::KeyTreeHoldsLink): kLinked, which no retry or fix script changes;
//  - a restore whose write failed, or that could not get at an existing key
//    or value for a reason other than its absence.
// True otherwise: the object is gone, the clean data was written, or
// there is nothing to restore (no such value, or a type the restore leaves
// alone).
bool RepairRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                        RegistryTarget target, std::string_view replacement, Wow64View view);

RegistryRepairResult ApplyRegistryItem(uint32_t root, std::string_view keyPath,
                                       std::string_view valueName, RegistryTarget target,
                                       std::string_view replacement, Wow64View view);

inline RegistryRepairResult ApplyRegistryItem(const RegistryItem& item) {
  return ApplyRegistryItem(item.root, item.keyPath, item.valueName, item.target, item.replacement,
                           item.view);
}

inline bool RepairRegistryItem(const RegistryItem& item) {
  return RepairRegistryItem(item.root, item.keyPath, item.valueName, item.target, item.replacement,
                            item.view);
}

// True when the lower-cased path contains one of the four services paths
// ("system\currentcontrolset\services", "system\controlset00N\services").
bool IsServiceKeyPath(std::string_view keyPath);

}  // namespace vyr
