/*
 * Turns evidence items into the repair operation they ask for and the tab-separated text the host
 * hears. The ActionText overloads pick the action, for registry items through
 * RegistryOperationFor, and pass it with ItemText to Compose, which builds the line.
 * AnnounceActions does this for one Finding and sends each line through Notify.
 */
#include "engine/model/item_action.h"

#include "engine/model/state.h"
#include "vyr/engine.h"

namespace vyr {
namespace {

// Trimming moves only the local view, so the item itself keeps its CR LF. Index 2, action A, no
// data and the object "x" with CR LF give "2", TAB, "A", TAB, TAB, "x".
std::string Compose(int32_t index, std::string_view action, std::string_view data,
                    std::string_view object) {
  while (!object.empty() && (object.back() == '\n' || object.back() == '\r')) {
    object.remove_suffix(1);
  }
  std::string text = std::to_string(index);
  text += '\t';
  text += action;
  text += '\t';
  // The data is shown, never parsed: a TAB or a line end in it must not
  // move the object's field.
  for (const char c : data) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  text += '\t';
  text += object;
  return text;
}

}  // namespace

// kNamedValue leaves the switch for the last return, which a value outside the enumerators would
// reach too, so only an explicit kKey deletes a key.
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

const std::string& ItemText(const FileItem& item) {
  return item.shown.empty() ? item.path : item.shown;
}

const std::string& ItemText(const FolderItem& item) {
  return item.path;
}

const std::string& ItemText(const RegistryItem& item) {
  return item.displayLine;
}

std::string ActionText(int32_t index, const FileItem& item) {
  return Compose(index,
                 item.kind == kHostsEntry ? VYR_ACTION_REMOVE_HOSTS_ENTRY : VYR_ACTION_DELETE_FILE,
                 "", ItemText(item));
}

std::string ActionText(int32_t index, const FolderItem& item) {
  return Compose(index, VYR_ACTION_DELETE_FOLDER, "", ItemText(item));
}

std::string ActionText(int32_t index, const RegistryItem& item) {
  switch (RegistryOperationFor(item.target, item.replacement)) {
    case RegistryOperation::kDeleteKey:
      return Compose(index, VYR_ACTION_DELETE_KEY, "", ItemText(item));
    case RegistryOperation::kDeleteDefaultValue:
    case RegistryOperation::kDeleteValue:
      return Compose(index, VYR_ACTION_DELETE_VALUE, "", ItemText(item));
    case RegistryOperation::kRestoreDefaultValue:
    case RegistryOperation::kRestoreValue:
      break;
  }
  // The marker kNullReplacement is not empty, so it counts as a restore above, but the host gets
  // an empty data field instead of the marker.
  const std::string_view clean = item.replacement == kNullReplacement
                                     ? std::string_view()
                                     : std::string_view(item.replacement);
  return Compose(index, VYR_ACTION_RESET_VALUE, clean, ItemText(item));
}

// Each text is a temporary that dies once Notify has returned, so a callback that needs it longer
// must copy it.
void AnnounceActions(int32_t index, const Finding& finding) {
  const EngineState& e = Engine();
  for (const auto& item : finding.fileItems)
    e.Notify(VYR_CB_FINDING_ACTION, ActionText(index, *item).c_str());
  for (const auto& item : finding.folderItems)
    e.Notify(VYR_CB_FINDING_ACTION, ActionText(index, *item).c_str());
  for (const auto& item : finding.registryItems)
    e.Notify(VYR_CB_FINDING_ACTION, ActionText(index, *item).c_str());
}

}  // namespace vyr
