#pragma once

#include <string>
#include <string_view>

namespace vyr {

// The program a command line starts, lower-cased, without quotes and
// arguments: components are taken up to the first one holding ".exe",
// ".bat", ".com" or ".dll", cut right after that extension.
std::string ExtractProgramPath(std::string_view commandLine);

}  // namespace vyr
