#include "engine/probes/subkeys_probe.h"

#include <memory>

#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"

namespace vyr {

std::string ProbeSubkeys(Finding& finding, uint32_t root, const std::string& key) {
  using namespace probes;
  std::string out;
  if (StopRequested()) return out;
  const platform::UniqueKey opened = platform::OpenKey(platform::RootKey(root), key);
  if (!opened) return out;

  const std::string keyText = std::string(RootName(root)) + "\\" + key;
  std::string name;
  for (DWORD index = 0; !StopRequested(); ++index) {
    const LONG result = platform::EnumSubkeyName(opened.get(), index, name);
    if (result == ERROR_NO_MORE_ITEMS) break;
    CountCheck();
    if (result != ERROR_SUCCESS || name.empty()) continue;

    RecordRegistry(finding, KeyItem(root, key + "\\" + name, keyText + "\\" + name + "\r\n"), out);
  }
  return out;
}

}  // namespace vyr
