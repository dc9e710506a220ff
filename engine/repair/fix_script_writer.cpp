/*
 * Turns examined items into operations of the deferred fix script, appends them to the script file
 * and reads them back. File and folder items become exact operations carrying path, stamp and base
 * length, while registry items go through FixOpForRegistryItem. Appending and reading both find
 * the file through FixScriptPath, where an empty path means there is no script to use.
 */
#include "engine/repair/fix_script_writer.h"

#include <fstream>
#include <iterator>

#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/text_line.h"

namespace vyr {

std::string FixScriptPath() {
  const std::optional<std::string> name = FixScriptFileName(Engine().hostName);
  const std::string system = platform::SystemDirectory();
  if (!name || system.empty() || system.size() >= 1024) return {};
  return system + "\\" + *name;
}

namespace {

FixScriptOp ExactOp(const ExactEntry& entry) {
  // The path becomes UTF-8 so that names outside the ANSI code page survive; the stamp and base
  // length let the later removal make the same checks.
  FixScriptOp op;
  op.kind = entry.folder ? FixOpKind::kRemoveExactFolder : FixOpKind::kDeleteExactFile;
  op.path = Utf8Of(entry.path);
  op.stamp = entry.stamp;
  op.baseLength = entry.baseLength;
  return op;
}

}  // namespace

std::vector<FixScriptOp> FixOpsFor(const FileItem& item) {
  if (!item.exact) return {};
  return {ExactOp(*item.exact)};
}

std::vector<FixScriptOp> FixOpsFor(const FolderItem& item) {
  std::vector<FixScriptOp> ops;
  ops.reserve(item.tree.size());
  // Keeps the order of the tree, in which the folder itself comes last; a folder removed before
  // its contents would not be empty.
  for (const ExactEntry& entry : item.tree) ops.push_back(ExactOp(entry));
  return ops;
}

FixScriptOp FixOpFor(const RegistryItem& item) {
  return FixOpForRegistryItem(item.root, item.keyPath, item.valueName, item.target,
                              item.replacement, item.view);
}

// Formats the operation and parses the result, so the caller sees what a reader of the script
// would get, not what it passed in.
std::optional<FixScriptOp> ScriptedFixOp(const FixScriptOp& op) {
  std::optional<std::string> line = FormatFixScriptLine(op);
  if (!line) return std::nullopt;
  if (line->ends_with(kFixLineEnd)) line->resize(line->size() - kFixLineEnd.size());
  ParsedFixLine parsed = ParseFixScriptLine(*line);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.op);
}

bool AppendFixScriptOp(const FixScriptOp& op) {
  const std::string path = FixScriptPath();
  std::optional<std::string> line = FormatFixScriptLine(op);
  // The line is formed before the file is touched, so an operation that no line can carry leaves
  // the script unchanged.
  if (path.empty() || !line) return false;
  if (line->ends_with(kFixLineEnd)) line->resize(line->size() - kFixLineEnd.size());
  return AppendTextLine(path, *line);
}

std::vector<FixScriptOp> ReadFixScriptOps() {
  std::vector<FixScriptOp> ops;
  const std::string path = FixScriptPath();
  if (path.empty()) return ops;
  // Binary mode keeps CR LF pairs as they are and does not take a 0x1A byte for the end of the
  // file, as text mode does on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ops;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const FixScriptLine& line : SplitFixScriptText(text)) {
    // A line cut short, say by an interrupted append, is passed over, as is one that does not
    // parse; the others still count.
    if (!line.complete) continue;
    ParsedFixLine parsed = ParseFixScriptLine(line.text);
    if (parsed.ok()) ops.push_back(std::move(parsed.op));
  }
  return ops;
}

}  // namespace vyr
