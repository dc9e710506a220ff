// Deleting a folder with everything in it. Windows only; the engine and fixer
// both compile it in.
#pragma once

#include <cstddef>
#include <string_view>

namespace vyr {

// The shell takes the path as a list ended by two NULs in a 260-byte buffer,
// so a longer path is not handed to it.
inline constexpr std::size_t kMaxFolderTreePath = 258;

// Deletes the folder (or file) at `path` and all of its content for good: no
// recycle bin, no confirmation, no error dialog. True when it is gone,
// false otherwise. Refused with false without touching anything: an empty path, one
// longer than kMaxFolderTreePath, one holding a NUL or a wildcard (the shell
// would delete every match), a bare drive or root ("C:", "C:\", "\"), and a
// folder that is a link, holds a link anywhere below it, or holds a folder
// that cannot be listed (see link_check.h): the deletion would follow the
// link and destroy what it points to.
// It does not test first whether the folder exists; a missing one gives 0.
bool DeleteFolderTree(std::string_view path);

}  // namespace vyr
