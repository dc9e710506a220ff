// What a repair does with each evidence item, and the text it names the item
// by. The repair acts by these, and the host hears them with each report
// (callback 19) before any repair, so the plan a host shows is the repair's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/registry_target.h"
#include "engine/model/findings.h"

namespace vyr {

// What a registry item asks for: its target says whether it names the key
// itself (deleted with its tree, whatever the replacement says), the key's
// default value or a named value; for a value, a replacement restores it and
// none deletes it. Empty texts decide nothing: an empty string or binary
// value is still a value.
enum class RegistryOperation {
  kDeleteKey,
  kDeleteDefaultValue,
  kRestoreDefaultValue,
  kDeleteValue,
  kRestoreValue,
};

RegistryOperation RegistryOperationFor(RegistryTarget target, std::string_view replacement);

// The text a host hears for an item in the repair's callbacks: the path of a
// file or folder, the evidence line of a hosts entry, the evidence line of a
// registry item (with its CR LF).
const std::string& ItemText(const FileItem& item);
const std::string& ItemText(const FolderItem& item);
const std::string& ItemText(const RegistryItem& item);

// The text of callback 19 for one item of the Finding at `index`:
// "index TAB action TAB data TAB object". The action is one of the
// VYR_ACTION_* texts; data is the clean data of a reset value (control
// characters shown as '?'), empty otherwise; the object is the item's text
// without its line end.
std::string ActionText(int32_t index, const FileItem& item);
std::string ActionText(int32_t index, const FolderItem& item);
std::string ActionText(int32_t index, const RegistryItem& item);

// Sends callback 19 for every item of the Finding kept at `index`, in the
// order a repair takes them: files (hosts entries among them), folders,
// registry items.
void AnnounceActions(int32_t index, const Finding& finding);

}  // namespace vyr
