/*
 * Turns a confirmed hit into an item of the finding, a line of the caller's text and one more on
 * the evidence counter. The recorders refuse first, for a protected object and then for a text
 * seen before, and touch the finding, the text and the counter only after that. RecordFilePath
 * ends in RecordFile, while KeyItem and ValueItem build what RecordRegistry takes. The seen sets
 * belong to the engine state, so duplicates are looked for across findings.
 */
#include "engine/probes/evidence.h"

#include "engine/probes/probe_views.h"
#include "engine/probes/protected_objects.h"
#include "engine/system/split_places.h"

namespace vyr::probes {

bool RecordFolder(Finding& finding, const std::string& path, std::string& out) {
  EngineState& e = Engine();
  if (IsProtectedFolder(path)) return false;
  const Wow64View view = PathView(path);
  const std::string line = Shown(path, view);
  if (e.seen.SeenBefore(kSeenFolder, line)) return false;
  auto item = std::make_unique<FolderItem>();
  item->owner = finding.Owner();
  item->path = PathInView(path, view);
  finding.folderItems.push_back(std::move(item));
  out += line;
  out += kCrLf;
  ++e.evidenceCounter;
  return true;
}

bool RecordFile(Finding& finding, std::string_view seenText, std::unique_ptr<FileItem> item,
                std::string_view line, Placement placement, std::string& out) {
  EngineState& e = Engine();
  // Only this kind is tested: an item of another kind passes even with a protected path.
  if (item->kind == kFileOfThreat && IsProtectedFile(item->path)) return false;
  if (e.seen.SeenBefore(kSeenFile, seenText)) return false;
  item->owner = finding.Owner();
  if (placement == Placement::kExecutablesFirst) {
    AddFileItemExecutablesFirst(finding, std::move(item));
  } else {
    finding.fileItems.push_back(std::move(item));
  }
  out += line;
  out += kCrLf;
  ++e.evidenceCounter;
  return true;
}

bool RecordFilePath(Finding& finding, const std::string& path, Placement placement,
                    std::string& out) {
  // The protected check goes by the name; the item holds the path that
  // reaches the file in its view.
  if (IsProtectedFile(path)) return false;
  const Wow64View view = PathView(path);
  const std::string line = Shown(path, view);
  auto item = std::make_unique<FileItem>();
  item->kind = kFileOfThreat;
  item->path = PathInView(path, view);
  // RecordFile tests protection again, now on the path in its view, so either form of the name can
  // refuse the file.
  return RecordFile(finding, line, std::move(item), line, placement, out);
}

bool RecordRegistry(Finding& finding, std::unique_ptr<RegistryItem> item, std::string& out) {
  EngineState& e = Engine();
  if (item->target == RegistryTarget::kKey && IsProtectedKey(item->root, item->keyPath)) {
    return false;
  }
  // Shown needs the item's view, and runs before the duplicate check so that the same key in two
  // views gives two different texts.
  item->displayLine = Shown(std::move(item->displayLine), item->view);
  if (e.seen.SeenBefore(kSeenRegistry, item->displayLine)) return false;
  item->owner = finding.Owner();
  // Copied before the item is moved into the finding, since the pointer is null afterwards.
  out += item->displayLine;
  finding.registryItems.push_back(std::move(item));
  ++e.evidenceCounter;
  return true;
}

std::unique_ptr<RegistryItem> KeyItem(uint32_t root, std::string key, std::string line) {
  auto item = std::make_unique<RegistryItem>();
  item->root = root;
  item->keyPath = std::move(key);
  item->displayLine = std::move(line);
  item->target = RegistryTarget::kKey;
  item->view = KeyView(root, item->keyPath);
  return item;
}

std::unique_ptr<RegistryItem> ValueItem(uint32_t root, std::string key, std::string valueName,
                                        std::string dataText, std::string replacement,
                                        std::string line) {
  auto item = std::make_unique<RegistryItem>();
  item->root = root;
  item->keyPath = std::move(key);
  // Decided while valueName still holds its text; the next line moves it away.
  item->target = valueName.empty() ? RegistryTarget::kDefaultValue : RegistryTarget::kNamedValue;
  item->valueName = std::move(valueName);
  item->valueData = std::move(dataText);
  item->replacement = std::move(replacement);
  item->displayLine = std::move(line);
  item->view = KeyView(root, item->keyPath);
  return item;
}

}  // namespace vyr::probes
