#include "engine/probes/key_tree_probe.h"

#include <memory>

#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/key_values_probe.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/protected_objects.h"
#include "engine/probes/registry_lists.h"

namespace vyr {

namespace {

std::string ProbeKeyTreeInView(Finding& finding, uint32_t root, const std::string& key) {
  using namespace probes;
  std::string out;
  if (StopRequested()) return out;
  // A standard key's tree holds other programs' entries: none of it is
  // recorded as one threat's, neither the key nor its values nor its subkeys.
  if (IsProtectedKey(root, key)) return out;
  // Held open while the subtrees are walked, one handle per level.
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return out;
  CountCheck();

  RecordRegistry(finding,
                 KeyItem(root, key, std::string(RootShortName(root)) + "\\" + key + "\r\n"), out);

  out += ProbeKeyValues(finding, root, key);

  std::string name;
  win::SubkeyList subkeys(opened.get(), opened.merged.get());
  ForEachListed([&] { return NextSubkey(subkeys, name); },
                [&] {
                  // An empty name would lead back into this key.
                  if (!name.empty()) out += ProbeKeyTree(finding, root, key + "\\" + name);
                });
  return out;
}

}  // namespace

std::string ProbeKeyTree(Finding& finding, uint32_t root, const std::string& key) {
  return probes::InEachKeyView(root, key, [&] { return ProbeKeyTreeInView(finding, root, key); });
}

}  // namespace vyr
