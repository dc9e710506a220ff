// Deleting a file that its attributes protect. Windows only; the engine and
// fixer both compile it in.
#pragma once

#include <string_view>

namespace vyr {

// Clears FILE_ATTRIBUTE_READONLY, HIDDEN and ARCHIVE of an existing file or
// folder (the low byte of the attribute word masked by 0xDC); every other bit,
// SYSTEM included, stays. A path that does not exist, and any failure, is
// ignored.
void ClearFileAttributes(std::string_view path);

// ClearFileAttributes, then DeleteFileA. True when the file was deleted.
// A file that is a link (see link_check.h) is refused with 0, untouched.
// A file that cannot be deleted (held open, no rights, a folder) keeps the
// attributes it had: a failed attempt leaves it exactly as it was.
bool ForceDeleteFile(std::string_view path);

}  // namespace vyr
