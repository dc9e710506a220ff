#include "engine/probes/program_path.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace vyr {
namespace {

// Searched in this order; each one found cuts the component further.
constexpr std::array<std::string_view, 4> kProgramExtensions = {".exe", ".bat", ".com", ".dll"};

// Quotes out, then each pair of backslashes (as registry exports write them)
// made one, then letter case folded.
std::string Plain(std::string_view commandLine) {
  std::string unquoted;
  unquoted.reserve(commandLine.size());
  for (char c : commandLine) {
    if (c != '"') unquoted += c;
  }
  std::string text;
  text.reserve(unquoted.size());
  for (std::size_t i = 0; i < unquoted.size(); ++i) {
    text += LowerAscii(unquoted[i]);
    if (unquoted[i] == '\\' && i + 1 < unquoted.size() && unquoted[i + 1] == '\\') ++i;
  }
  return text;
}

}  // namespace

std::string ExtractProgramPath(std::string_view commandLine) {
  const std::string text = Plain(commandLine);
  std::string result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\\', start), text.size());
    std::string_view component(text.data() + start, end - start);
    // An empty component (leading, doubled or trailing backslash, or the end
    // of the text) ends the path.
    if (component.empty()) break;
    bool found = false;
    for (std::string_view extension : kProgramExtensions) {
      const std::size_t at = component.find(extension);
      if (at == std::string_view::npos) continue;
      component = component.substr(0, at + extension.size());
      found = true;
    }
    result += component;
    if (found) break;
    result += '\\';
    start = end + 1;
  }
  return result;
}

}  // namespace vyr
