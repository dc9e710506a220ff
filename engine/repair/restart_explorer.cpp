#include "engine/repair/restart_explorer.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/handles.h"
#include "engine/model/locations.h"
#include "engine/platform/platform.h"

namespace vyr {

namespace {}  // namespace

bool RestartExplorer() {
  const std::string windows = ResolveLocation(kWindowsDirectory);
  // Without it the command would name an explorer.exe wherever the search
  // happens to find one.
  if (windows.empty()) return false;
  const std::string line = "\"" + ToLower(windows + "\\explorer.exe") + "\"";
  // CreateProcessA may write into its command line.
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  win::UniqueHandle process(info.hProcess);
  win::UniqueHandle thread(info.hThread);
  return true;
}

}  // namespace vyr
