#include "engine/probes/value_file_probe.h"

#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/path_probe.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/registry_value_read.h"

namespace vyr {

namespace {

std::string ProbeValueFileInView(Finding& finding, uint32_t root, const std::string& key,
                                 const std::string& valueName) {
  using namespace probes;
  if (StopRequested()) return {};
  std::string target;
  {
    const win::ViewedKey opened = probes::OpenKey(root, key);
    if (!opened) return {};
    const std::optional<ReadValue> value = QueryValue(opened.get(), valueName);
    if (!value || value->type != REG_SZ) return {};
    target = NormalisedData(
        RegistryDataText(value->type, value->data.data(), static_cast<DWORD>(value->data.size())));
  }
  if (target.empty()) return {};
  // The path probe counts the check and sweeps the file's references.
  return ProbePath(finding, 0, target);
}

}  // namespace

std::string ProbeValueFile(Finding& finding, uint32_t root, const std::string& key,
                           const std::string& valueName) {
  return probes::InEachKeyView(root, key,
                               [&] { return ProbeValueFileInView(finding, root, key, valueName); });
}

}  // namespace vyr
