// Links among what a repair removes or copies. Windows only; the engine and
// fixer both compile it in.
//
// Deleting through a junction or a symbolic link destroys what it points to,
// outside the threat's folder, and a copy made through it backs up the target
// instead of the link. Wine makes this worse: it deletes a Unix symlink's
// target when asked to delete the link (DeleteFileA), and shows a symlink to
// a file as a plain file, with no reparse attribute. So an entry counts as a
// link when it carries FILE_ATTRIBUTE_REPARSE_POINT, or when the final path
// of a handle opened on it is not its folder's final path followed by its
// name: the object really lies elsewhere.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vyr {

// The final path of an existing file or folder, without a leading "\\?\";
// empty when it cannot be known (no such object, or a system without the
// call).
std::string FinalPath(std::string_view path);

// The entries of one folder, checked against the folder's own final path.
class FolderLinkCheck {
 public:
  explicit FolderLinkCheck(std::string_view folder);

  // True when the entry `name` (a long name, as a folder listing gives it)
  // with these attributes is a link, or its place cannot be established.
  bool IsLink(std::string_view name, DWORD attributes) const;

 private:
  std::string folder_;
  std::string final_;  // empty: only the attributes tell
};

// True when the file or folder at `path` is itself a link (a missing path is
// not). Its parent folders may be links: only the last step counts.
bool IsLink(std::string_view path);

enum class TreeLinks { kNone, kHoldsLink, kUnreadable };

// Whether the folder at `path` is a link, or holds one anywhere below it.
// kUnreadable when a folder below cannot be listed to the end: what it holds
// is unknown.
TreeLinks FindLinks(std::string_view path);

}  // namespace vyr
