// Applying one registry evidence item: deleting the key or value a threat
// made, or putting a changed value's clean data back.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/registry_restore.h"  // DwordFromText
#include "engine/api/findings.h"

namespace vyr {

// What an item asks for, from its fields in this order: no value name and no
// data is the key itself (deleted, whatever the replacement says); no value
// name with data is the key's default value; a replacement restores the value,
// none deletes it.
enum class RegistryOperation {
  kDeleteKey,
  kDeleteDefaultValue,
  kRestoreDefaultValue,
  kDeleteValue,
  kRestoreValue,
};

RegistryOperation RegistryOperationFor(std::string_view valueName, std::string_view valueData,
                                       std::string_view replacement);

// Replacement text that stands for empty data.
inline constexpr std::string_view kNullReplacement = "$VYR_NULL$";

// Applies the item's operation to root\keyPath. A key below one of the
// services paths gets "Start" = 4 (disabled) before it is deleted; with the
// engine's ntFamily flag set, the key's access list is opened up for a
// deletion and put back afterwards when the key survives. A restore rewrites
// an existing REG_SZ, REG_DWORD or REG_BINARY value from the replacement text
// and never creates a value.
//
// Result 0 means the item still needs work, so that the caller retries it
// and finally defers it to the fix script:
//  - a deletion after which the key or value is still there (or cannot be
//    shown to be gone: it cannot be opened for a reason other than its
//    absence, or the root is not one of the five predefined roots);
//  - a key deletion refused because the path names the root itself;
//  - a restore whose write failed, or that could not get at an existing key
//    or value for a reason other than its absence.
// Result 1 otherwise: the object is gone, the clean data was written, or
// there is nothing to restore (no such value, or a type the restore leaves
// alone).
int RepairRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                       std::string_view valueData, std::string_view replacement);

inline int RepairRegistryItem(const RegistryItem& item) {
  return RepairRegistryItem(item.root, item.keyPath, item.valueName, item.valueData,
                            item.replacement);
}

// True when the lower-cased path contains one of the four services paths
// ("system\currentcontrolset\services", "system\controlset00N\services").
bool IsServiceKeyPath(std::string_view keyPath);

}  // namespace vyr
