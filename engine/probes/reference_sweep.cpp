#include "engine/probes/reference_sweep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/probes/protected_objects.h"
#include "engine/probes/registered_path_probe.h"
#include "engine/probes/registry_value_probe.h"
#include "engine/probes/startup_table.h"

namespace vyr {
namespace {

constexpr std::string_view kMuiCache = "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";
constexpr std::string_view kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
constexpr std::string_view kModuleUsage =
    "Software\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage";
constexpr std::string_view kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Files a startup command can start directly.
constexpr std::array<std::string_view, 4> kStartable = {".exe", ".bat", ".com", ".reg"};

// Files that shared-component bookkeeping (ModuleUsage, SharedDLLs) tracks.
constexpr std::array<std::string_view, 8> kComponents = {".ocx", ".ico", ".dll", ".lic",
                                                         ".tlb", ".dat", ".url", ".exe"};

bool OneOf(std::string_view ext, const auto& list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

std::string Join(std::string_view a, std::string_view b) {
  std::string out(a);
  out += '\\';
  out += b;
  return out;
}

std::string SlashForm(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Whatever a probe found goes to the text the caller passes on to the host.
void Collect(const std::string& found) {
  if (!found.empty()) Engine().referenceText += found;
}

// A value of `root`\`key` whose name is `valueName`, or the key itself when the
// name is empty; never counted, never a tree walk, no data to match.
void ProbePlace(Finding& finding, uint32_t root, const std::string& key,
                const std::string& valueName) {
  Collect(ProbeRegistryValue(false, finding, false, root, key, valueName, "", ""));
}

// Files in the downloaded-controls folder are components whatever their
// extension. The comparison is exact against the lower-cased folder, so a path
// that spells the folder with capitals does not qualify. A folder that cannot
// be found qualifies no path: the empty text would begin every path.
bool InDownloadedControls(const std::string& path) {
  const std::string folder = ToLower(ResolveLocation(kDownloadedControls));
  return !folder.empty() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

void SweepReferences(Finding& finding, const std::string& path) {
  // The entries that name one of the system's own programs (every startup
  // command through rundll32, say) are other programs' entries.
  if (path.empty() || IsProtectedFile(path)) return;
  EngineState& e = Engine();

  const std::string ext = ToLower(path.size() > 4 ? std::string_view(path).substr(path.size() - 4)
                                                  : std::string_view(path));

  if (OneOf(ext, kStartable)) Collect(ProbeStartupReferences(finding, path));

  ProbePlace(finding, kCurrentUser, std::string(kMuiCache), path);
  ProbePlace(finding, kUsers, Join(".DEFAULT", kMuiCache), path);
  if (!e.userKeyName.empty()) ProbePlace(finding, kUsers, Join(e.userKeyName, kMuiCache), path);

  if (!OneOf(ext, kComponents) && !InDownloadedControls(path)) return;

  const std::size_t slash = path.rfind('\\');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string fileName = path.substr(nameStart);
  const std::string conflictPath = path.substr(0, nameStart) + "CONFLICT.1\\" + fileName;

  if (ext == ".exe") {
    const std::string appKey = Join(kAppPaths, fileName);
    for (const uint32_t root : {kCurrentUser, kLocalMachine})
      Collect(ProbeRegisteredPath(finding, root, appKey, path));
  }

  ProbePlace(finding, kLocalMachine, Join(kModuleUsage, SlashForm(path)), "");
  ProbePlace(finding, kLocalMachine, Join(kModuleUsage, SlashForm(conflictPath)), "");
  ProbePlace(finding, kLocalMachine, std::string(kSharedDlls), path);
  ProbePlace(finding, kLocalMachine, std::string(kSharedDlls), conflictPath);
}

}  // namespace vyr
