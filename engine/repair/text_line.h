#pragma once

#include <string_view>

namespace vyr {

// Appends text and CR LF to a file, creating it when missing: the file is
// opened without sharing and the text written at its end in one call under a
// byte-range lock. Every failure is silent (the line is lost).
void AppendTextLine(std::string_view path, std::string_view text);

}  // namespace vyr
