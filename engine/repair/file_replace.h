// Rewriting a file the system relies on (the hosts file, the fix script) so
// that it is never seen half-written: the new text goes to a file beside it,
// which then takes its place in one rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr {

// The whole content of a file, read while others may still read and write
// it; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Where the new text is written before the rename.
std::string ReplacementPath(std::string_view path);

// Puts `text` in place of the existing file at `path` in one rename, keeping
// its attributes (a read-only file stays read-only). A file that is a link
// (IsLink of common/win/link_check.h) is never replaced: it stays as it is,
// and so does what it points to, and false is returned. On any failure the
// old file stays as it was, with its attributes, and false is returned.
bool ReplaceFileContent(const std::string& path, std::string_view text);

// Creates the file at `path` with `text` the same way, only while no file of
// that name exists. False when one does, or on any failure.
bool WriteNewFile(const std::string& path, std::string_view text);

}  // namespace vyr
