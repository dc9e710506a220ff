#include "engine/probes/startup_table.h"

#include <memory>

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/registry_lists.h"

namespace vyr {

namespace {

constexpr const char* kStartupKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
};

}  // namespace

void CollectStartupValues(uint32_t root, const std::string& key) {
  using probes::StopRequested;
  if (StopRequested()) return;
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return;
  const Wow64View view = probes::KeyView(root, key);

  EngineState& e = Engine();
  win::Value value;
  win::ValueList values(opened.get());
  while (!StopRequested()) {
    const LONG result = probes::NextValue(values, value);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || value.type != REG_SZ) continue;
    std::string data =
        RegistryDataText(value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    if (data.empty()) continue;
    e.startupTable.push_back({root, key, value.name, std::move(data), view});
  }

  std::string name;
  win::SubkeyList subkeys(opened.get(), opened.merged.get());
  while (!StopRequested()) {
    const LONG result = probes::NextSubkey(subkeys, name);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // An unreadable name is skipped; an empty one would lead back into this key.
    if (result != ERROR_SUCCESS || name.empty()) continue;
    CollectStartupValues(root, key + "\\" + name);
  }
}

void CollectStartupTable() {
  Engine().startupTable.clear();
  for (const char* key : kStartupKeys) {
    for (const uint32_t root : {kLocalMachine, kCurrentUser}) {
      if (probes::StopRequested()) return;
      // The callback is handed no view: OpenKey and KeyView take it from the engine state, so the
      // collection must run inside this call.
      probes::ForEachKeyView(root, key, [&] { CollectStartupValues(root, key); });
    }
  }
}

std::string ProbeStartupReferences(Finding& finding, const std::string& path) {
  using namespace probes;
  std::string out;
  // Every text contains the empty text: an empty path would claim the whole table.
  if (StopRequested() || path.empty()) return out;
  const std::string wanted = ToLower(path);
  // A file of one view is started only by the entries of its view and the
  // shared ones.
  const Wow64View fileView = PathView(path);
  for (const StartupEntry& entry : Engine().startupTable) {
    if (StopRequested()) break;
    // kNone on either side means the object is shared between the views and lets the entry
    // through; a file of the 32-bit view skips only the entries of the 64-bit view.
    if (fileView != Wow64View::kNone && entry.view != Wow64View::kNone && entry.view != fileView) {
      continue;
    }
    // Containment lets data with quotes or arguments match: "C:\a\b.exe" -s holds C:\a\b.exe.
    if (ToLower(entry.dataText).find(wanted) == std::string::npos) continue;
    std::string line = std::string(RootShortName(entry.root)) + "\\" + entry.keyPath + " \"" +
                       entry.valueName + " = " + entry.dataText + "\"\r\n";
    std::unique_ptr<RegistryItem> item =
        ValueItem(entry.root, entry.keyPath, entry.valueName, entry.dataText, {}, std::move(line));
    // ValueItem is not told the view, so the one saved at collection is set before the item is
    // recorded.
    item->view = entry.view;
    RecordRegistry(finding, std::move(item), out);
  }
  return out;
}

}  // namespace vyr
