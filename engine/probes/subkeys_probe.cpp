#include "engine/probes/subkeys_probe.h"

#include <memory>

#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/registry_lists.h"

namespace vyr {

namespace {

std::string ProbeSubkeysInView(Finding& finding, uint32_t root, const std::string& key) {
  using namespace probes;
  std::string out;
  if (StopRequested()) return out;
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return out;

  const std::string keyText = std::string(RootShortName(root)) + "\\" + key;
  std::string name;
  win::SubkeyList subkeys(opened.get(), opened.merged.get());
  ForEachListed([&] { return NextSubkey(subkeys, name); },
                [&] {
                  if (name.empty()) return;
                  RecordRegistry(finding,
                                 KeyItem(root, key + "\\" + name, keyText + "\\" + name + "\r\n"),
                                 out);
                });
  return out;
}

}  // namespace

std::string ProbeSubkeys(Finding& finding, uint32_t root, const std::string& key) {
  return probes::InEachKeyView(root, key, [&] { return ProbeSubkeysInView(finding, root, key); });
}

}  // namespace vyr
