/*
 * Removes examined files and folder trees through the win:: calls and reduces their results to the
 * four outcomes a caller acts on. Each entry goes in with the path, base length and stamp recorded
 * when it was examined.
 */
#include "engine/repair/exact_removal.h"

namespace vyr {

win::ExactPath ExactPathOf(const ExactEntry& entry) {
  return {entry.path, entry.baseLength};
}

ExactRemoval RemoveExactly(const FileItem& item, win::ExactContext* checks) {
  if (!item.exact) return ExactRemoval::kChanged;
  switch (win::RemoveExactFile(ExactPathOf(*item.exact), item.exact->stamp, checks)) {
    // Absent counts as removed, so repeating a removal that succeeded gives the same answer.
    case win::RemovalResult::kRemoved:
    case win::RemovalResult::kAbsent:
      return ExactRemoval::kRemoved;
    case win::RemovalResult::kFailed:
      return ExactRemoval::kFailed;
    case win::RemovalResult::kLink:
      return ExactRemoval::kLink;
    case win::RemovalResult::kChanged:
    case win::RemovalResult::kNotEmpty:
      break;
  }
  return ExactRemoval::kChanged;
}

ExactRemoval RemoveExactly(const FolderItem& item, win::ExactContext* checks) {
  if (item.tree.empty()) return ExactRemoval::kChanged;
  bool failed = false;
  bool link = false;
  win::RemovalResult last = win::RemovalResult::kFailed;
  // A failure does not end the loop; the remaining entries are still tried. With one file still
  // held and its folder therefore not empty, `last` is kNotEmpty but `failed` makes the answer
  // kFailed.
  for (const ExactEntry& entry : item.tree) {
    const win::ExactPath path = ExactPathOf(entry);
    last = entry.folder ? win::RemoveExactFolder(path, entry.stamp, checks)
                        : win::RemoveExactFile(path, entry.stamp, checks);
    failed = failed || last == win::RemovalResult::kFailed;
    link = link || last == win::RemovalResult::kLink;
  }
  // The folder itself is the last entry.
  if (last == win::RemovalResult::kRemoved || last == win::RemovalResult::kAbsent) {
    return ExactRemoval::kRemoved;
  }
  // Something examined is still held: a later attempt may finish the tree.
  if (failed) return ExactRemoval::kFailed;
  return link ? ExactRemoval::kLink : ExactRemoval::kChanged;
}

}  // namespace vyr
