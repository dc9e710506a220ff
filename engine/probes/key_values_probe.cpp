/*
 * Walks the values of one registry key and records those of three types, once for each view that
 * InEachKeyView runs. NextValue fills the single `value` that the second callback then reads, so
 * nothing in it outlasts a step unless copied into the item or its line.
 */
#include "engine/probes/key_values_probe.h"

#include <memory>

#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/registry_lists.h"

namespace vyr {

namespace {

std::string ProbeKeyValuesInView(Finding& finding, uint32_t root, const std::string& key) {
  using namespace probes;
  std::string out;
  if (StopRequested()) return out;
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return out;

  const std::string keyText = std::string(RootShortName(root)) + "\\" + key;
  win::Value value;
  win::ValueList values(opened.get());
  // A name or data too long for the buffers makes only its entry unreadable.
  ForEachListed(
      [&] { return NextValue(values, value); },
      [&] {
        // Leaves only the callback for this value, not the whole function.
        if (value.type != REG_SZ && value.type != REG_DWORD && value.type != REG_BINARY) return;

        std::string dataText =
            ValueDataText(value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
        std::string line;
        // An empty name marks the key's default value.
        if (!value.name.empty()) {
          line = keyText + " \"" + value.name + "\"\r\n";
        } else if (value.type == REG_BINARY) {
          line = keyText + " \"(Default) = REG_BINARY\"\r\n";
        } else {
          line = keyText + " \"(Default) = " + dataText + "\"\r\n";
        }
        // The item gets the data text even where the line leaves it out. The line must be complete
        // by now, since dataText is moved away here.
        RecordRegistry(finding,
                       ValueItem(root, key, value.name, std::move(dataText), {}, std::move(line)),
                       out);
      });
  return out;
}

}  // namespace

std::string ProbeKeyValues(Finding& finding, uint32_t root, const std::string& key) {
  return probes::InEachKeyView(root, key, [&] { return ProbeKeyValuesInView(finding, root, key); });
}

}  // namespace vyr
