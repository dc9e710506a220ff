#include "engine/probes/internet_shortcut_probe.h"

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/reference_sweep.h"

namespace vyr {
namespace {

// The URL is read into a 4096-byte buffer: a value that needs more than that
// (with its NUL) is one the engine cannot read, and counts as empty.
constexpr DWORD kUrlBuffer = 4096;

std::string ReadShortcutUrl(const std::string& shortcutPath) {
  // Without a folder part the profile reader would look in the Windows
  // directory, not at the file whose existence was tested.
  std::string file = shortcutPath;
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(shortcutPath.c_str(), MAX_PATH, full, nullptr);
  if (n > 0 && n < MAX_PATH) file.assign(full, n);

  // One byte more than the limit tells a value that filled it from one that fits.
  std::string value(kUrlBuffer + 1, '\0');
  const DWORD read = GetPrivateProfileStringA("InternetShortcut", "URL", "", value.data(),
                                              kUrlBuffer + 1, file.c_str());
  if (read >= kUrlBuffer) return {};
  value.resize(read);
  return value;
}

}  // namespace

std::string ProbeInternetShortcut(Finding& finding, std::string shortcutPath, std::string url) {
  if (probes::StopRequested()) return {};
  std::string out;
  probes::ForEachPathView(shortcutPath, [&] {
    probes::CountLook(shortcutPath);
    const std::string reached = probes::Reach(shortcutPath);
    if (probes::Exists(reached)) {
      const std::string value = ReadShortcutUrl(reached);
      if (!value.empty()) {
        const std::string lowerValue = ToLower(value);
        if (lowerValue == ToLower(url)) {
          const std::string line = probes::Shown(shortcutPath + " \"" + lowerValue + "\"",
                                                 probes::PathView(shortcutPath));
          auto item = std::make_unique<FileItem>();
          item->kind = kFileOfThreat;
          item->path = reached;
          probes::RecordFile(finding, line, std::move(item), line, probes::Placement::kAppend, out);
        }
      }
    }
    SweepReferences(finding, shortcutPath);
  });
  return out;
}

}  // namespace vyr
