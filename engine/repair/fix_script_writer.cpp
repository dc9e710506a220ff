#include "engine/repair/fix_script_writer.h"

#include "common/fix_script.h"
#include "engine/api/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/text_line.h"

namespace vyr {

std::string FixScriptPath() {
  const std::optional<std::string> name = FixScriptFileName(Engine().hostName);
  const std::string system = platform::SystemDirectory();
  if (!name || system.empty() || system.size() >= 1024) return {};
  return system + "\\" + *name;
}

void AppendFixScriptLine(FixLineKind kind, const FileItem* file, const FolderItem* folder,
                         const RegistryItem* registry) {
  FixScriptOp op;
  switch (kind) {
    case FixLineKind::kFile:
      if (!file) return;
      op.kind = FixOpKind::kDeleteFile;
      op.path = file->path;
      break;
    case FixLineKind::kFolder:
      if (!folder) return;
      op.kind = FixOpKind::kDeleteFolder;
      op.path = folder->path;
      break;
    case FixLineKind::kRegistry:
      if (!registry) return;
      op = FixOpForRegistryItem(registry->root, registry->keyPath, registry->valueName,
                                registry->target, registry->replacement);
      break;
  }
  const std::string path = FixScriptPath();
  std::optional<std::string> line = FormatFixScriptLine(op);
  if (path.empty() || !line) return;
  if (line->ends_with("\r\n")) line->resize(line->size() - 2);  // AppendTextLine adds it
  AppendTextLine(path, *line);
}

}  // namespace vyr
