// After a restore, nothing that was deferred may remove what came back: not
// fixer.exe from its script, not VYR_AllRepair from the pending lists.

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/code_page.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/file_replace.h"
#include "engine/repair/fix_script_writer.h"
#include "engine/repair/restore.h"

namespace vyr {

namespace {

std::string Normal(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return ToLower(path);
}

// `path` is `folder` or lies below it.
bool Within(std::string_view path, std::string_view folder) {
  const std::string p = Normal(path);
  const std::string f = Normal(folder);
  // The character after the prefix must be a backslash: c:\foo\bar is within c:\foo, but c:\foobar
  // is not, as its character at index 6 is 'b'. The size test keeps that index in range.
  return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '\\');
}

bool AnyWithin(const std::vector<std::string>& paths, std::string_view folder) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& path) { return Within(path, folder); });
}

bool SamePath(std::string_view a, std::string_view b) {
  return Normal(a) == Normal(b);
}

std::string FixScriptText(const std::vector<FixScriptLine>& lines) {
  std::string text;
  for (const FixScriptLine& line : lines) {
    text += line.text;
    // An incomplete line gets no line end, since adding one would turn a fragment into a line that
    // counts as finished.
    if (line.complete) text += kFixLineEnd;
  }
  return text;
}

void CancelScriptLines(const RestoredObjects& restored) {
  const std::string path = FixScriptPath();
  if (path.empty()) return;
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return;
  std::vector<FixScriptLine> lines = SplitFixScriptText(*text);
  const std::size_t before = lines.size();
  std::erase_if(lines, [&](const FixScriptLine& line) {
    // Lines that are incomplete or do not parse are kept, because what they would remove cannot be
    // told.
    if (!line.complete) return false;
    const ParsedFixLine parsed = ParseFixScriptLine(line.text);
    return parsed.ok() && UndoesRestore(parsed.op, restored);
  });
  // Nothing matched, so the script is not rewritten with the same text.
  if (lines.size() == before) return;
  if (lines.empty()) {
    DeleteFileA(path.c_str());
  } else {
    ReplaceFileContent(path, FixScriptText(lines));
  }
}

// What removing the item would do: its exact operations, and the removal of
// its path, whatever the repair examined of it.
std::vector<FixScriptOp> RemovalsOf(const RegistryItem& item) {
  return {FixOpFor(item)};
}

template <class Item>
std::vector<FixScriptOp> RemovalsOf(const Item& item) {
  std::vector<FixScriptOp> ops = FixOpsFor(item);
  FixScriptOp byPath;
  byPath.kind =
      std::is_same_v<Item, FolderItem> ? FixOpKind::kDeleteFolder : FixOpKind::kDeleteFile;
  byPath.path = item.path;
  ops.push_back(std::move(byPath));
  return ops;
}

// The items stay in their Finding; the pending list holds plain pointers to the same objects, and
// only the pointer is dropped. That list may be null.
template <class Item>
void CancelItems(ItemList<Item>& items, std::list<Item*>* pending,
                 const RestoredObjects& restored) {
  for (const auto& item : items) {
    if (item->clearance == Clearance::kNone) continue;
    const std::vector<FixScriptOp> ops = RemovalsOf(*item);
    // One matching operation is enough for the whole item to lose its clearance, even if its other
    // operations touch nothing restored.
    if (std::none_of(ops.begin(), ops.end(),
                     [&](const FixScriptOp& op) { return UndoesRestore(op, restored); })) {
      continue;
    }
    item->clearance = Clearance::kNone;
    if (pending) pending->remove(item.get());
  }
}

}  // namespace

bool UndoesRestore(const FixScriptOp& op, const RestoredObjects& restored) {
  switch (op.kind) {
    case FixOpKind::kDeleteFile:
      return std::any_of(restored.files.begin(), restored.files.end(),
                         [&](const std::string& file) { return SamePath(file, op.path); });
    case FixOpKind::kDeleteFolder:
      // A restored file below the folder counts even if the folder itself is not in the list:
      // deleting c:\a would take a restored c:\a\b.txt with it.
      return AnyWithin(restored.files, op.path) || AnyWithin(restored.folders, op.path);
    case FixOpKind::kDeleteExactFile: {
      // Exact operations carry UTF-8 while the restored lists are in the system code page;
      // compared unconverted, names with non-ASCII characters would be missed.
      const std::string path = win::Narrow(WideOfUtf8(op.path));
      return std::any_of(restored.files.begin(), restored.files.end(),
                         [&](const std::string& file) { return SamePath(file, path); });
    }
    case FixOpKind::kRemoveExactFolder: {
      const std::string path = win::Narrow(WideOfUtf8(op.path));
      return AnyWithin(restored.files, path) || AnyWithin(restored.folders, path);
    }
    case FixOpKind::kDeleteKey:
      return std::any_of(restored.keys.begin(), restored.keys.end(), [&](const RestoredKey& key) {
        // Deleting a key takes its subkeys along, so a restored key below it counts. The root is
        // held apart from the path and must match too.
        return key.root == op.root && Within(key.path, op.keyPath);
      });
    case FixOpKind::kDeleteValue:
    case FixOpKind::kRestoreValue:
      return std::any_of(restored.keys.begin(), restored.keys.end(), [&](const RestoredKey& key) {
        // Here the key must be the same one, as a value operation does not reach into subkeys. The
        // default value matches by its empty name.
        return key.root == op.root && SamePath(key.path, op.keyPath) &&
               std::any_of(key.values.begin(), key.values.end(), [&](const std::string& name) {
                 return EqualsNoCase(name, op.valueName);
               });
      });
  }
  return false;
}

void CancelDeferredRemovals(const RestoredObjects& restored) {
  CancelScriptLines(restored);
  EngineState& e = Engine();
  // Without pending repairs the items still lose their clearance, as CancelItems accepts a null
  // list.
  PendingRepairLists* pending = e.pendingRepairs.get();
  for (const auto& finding : e.findings) {
    if (!finding) continue;
    CancelItems(finding->fileItems, pending ? &pending->files : nullptr, restored);
    CancelItems(finding->folderItems, pending ? &pending->folders : nullptr, restored);
    CancelItems(finding->registryItems, pending ? &pending->registry : nullptr, restored);
  }
}

}  // namespace vyr
