/*
 * Records a registry key in the finding when its default value is a plain string equal to the
 * given path, running that check as a callback of InEachKeyView.
 */
#include "engine/probes/registered_path_probe.h"

#include <memory>

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/registry_value_read.h"

namespace vyr {

namespace {

std::string ProbeRegisteredPathInView(Finding& finding, uint32_t root, const std::string& key,
                                      const std::string& path) {
  using namespace probes;
  // A stop request, a key that does not open and a mismatch all return empty text, so callers
  // cannot tell them apart.
  if (StopRequested()) return {};
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return {};
  // Only a plain string names the program; an expandable one is not read.
  const std::optional<ReadValue> value = QueryValue(opened.get(), "");
  // An empty path is refused because it could equal empty data and record an unrelated key.
  if (!value || value->type != REG_SZ || path.empty()) return {};
  const std::string dataText =
      RegistryDataText(value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
  // Both sides are lower-cased, so "C:\App\X.EXE" matches "c:\app\x.exe".
  if (ToLower(ComparableData(dataText)) != ToLower(path)) return {};

  std::string out;
  // The item names the key itself, not the value that matched.
  RecordRegistry(finding,
                 KeyItem(root, key, std::string(RootShortName(root)) + "\\" + key + "\r\n"), out);
  return out;
}

}  // namespace

std::string ProbeRegisteredPath(Finding& finding, uint32_t root, const std::string& key,
                                const std::string& path) {
  return probes::InEachKeyView(root, key,
                               [&] { return ProbeRegisteredPathInView(finding, root, key, path); });
}

}  // namespace vyr
