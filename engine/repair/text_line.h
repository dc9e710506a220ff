#pragma once

#include <string_view>

namespace vyr {

// Appends text and CR LF to a file, creating it when missing: the file is
// opened without sharing and the text written at its end in one call under a
// byte-range lock. True when the whole line was written; on a failure the
// line is lost (callers that must not lose it look at the result).
bool AppendTextLine(std::string_view path, std::string_view text);

// The same for bytes that are appended as they are, with no line end added.
bool AppendToFile(std::string_view path, std::string_view bytes);

}  // namespace vyr
