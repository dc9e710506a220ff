#include "engine/probes/shell_folder.h"

#include "engine/platform/platform.h"

namespace vyr {

bool IsShellFolder(const std::string& path) {
  // An empty path would name the shell's own root, which is no folder on disk.
  if (path.empty() || path.size() > platform::kMaxPath) return false;
  SHFILEINFOA info{};
  if (!SHGetFileInfoA(path.c_str(), 0, &info, sizeof(info), SHGFI_ATTRIBUTES)) return false;
  return (info.dwAttributes & SFGAO_FOLDER) != 0;
}

}  // namespace vyr
