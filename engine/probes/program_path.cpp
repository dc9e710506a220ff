#include "engine/probes/program_path.h"

#include <algorithm>
#include <array>

#include "common/protected_table.h"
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

namespace {

// One word of a command line: up to the next blank outside quotes, quotes
// removed. `rest` is left at the text after it.
std::string NextWord(std::string_view& rest) {
  rest = TrimBlanks(rest);
  std::string word;
  bool quoted = false;
  std::size_t i = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      word += c;
    }
  }
  rest = rest.substr(i);
  return word;
}

bool IsSwitch(std::string_view word) {
  return !word.empty() && (word.front() == '/' || word.front() == '-');
}

// "-name" or "/name" shortened to at least `least` letters, as the shell
// takes its parameters.
bool IsParameter(std::string_view word, std::string_view name, std::size_t least) {
  if (!IsSwitch(word)) return false;
  word.remove_prefix(1);
  return word.size() >= least && word.size() <= name.size() &&
         EqualsNoCase(word, name.substr(0, word.size()));
}

// "http://...", "javascript:...", "vbscript:...": a scheme of more than one
// letter before the first colon, where a path has a drive letter.
bool IsAddress(std::string_view word) {
  const std::size_t colon = word.find(':');
  return colon != std::string_view::npos && colon > 1 &&
         word.substr(0, colon).find_first_of("\\/.") == std::string_view::npos;
}

std::string FileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A payload as the system will look it up: quotes out, doubled backslashes
// made one, letter case folded; an address or a switch is no file.
std::string PayloadText(std::string_view word) {
  std::string unquoted;
  for (const char c : word) {
    if (c != '"') unquoted += c;
  }
  const std::string_view plain = TrimBlanks(unquoted);
  if (plain.empty() || IsSwitch(plain) || IsAddress(plain)) return {};
  std::string text;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    text += LowerAscii(plain[i]);
    if (plain[i] == '\\' && i + 1 < plain.size() && plain[i + 1] == '\\') ++i;
  }
  return text;
}

// A cmd /c line can hold a cmd /c line; deeper than this is no real command.
constexpr int kMaxNesting = 8;

std::optional<LauncherCall> Parse(std::string_view commandLine, int depth);

// What the command line after "cmd /c" starts.
std::string CommandTarget(std::string_view command, int depth) {
  // Past the limit nothing can be told about the program: no payload.
  if (depth >= kMaxNesting) return {};
  command = TrimBlanks(command);
  std::string_view rest = command;
  if (EqualsNoCase(NextWord(rest), "start")) {
    // start [/switches] ["title"] command: a quoted word with more after it
    // is the window title.
    std::string_view after = rest;
    std::string word = NextWord(after);
    while (IsSwitch(word)) {
      rest = after;
      word = NextWord(after);
    }
    const bool quoted = !TrimBlanks(rest).empty() && TrimBlanks(rest).front() == '"';
    if (quoted && !TrimBlanks(after).empty()) rest = after;
    command = TrimBlanks(rest);
  }
  if (const std::optional<LauncherCall> inner = Parse(command, depth + 1)) return inner->payload;
  std::string program = ExtractProgramPath(command);
  // No program extension: the first word is the program (a script, say).
  if (program.empty() || program.back() == '\\') {
    std::string_view words = command;
    program = PayloadText(NextWord(words));
  }
  return program;
}

std::string Payload(LauncherRule rule, std::string_view arguments, int depth) {
  switch (rule) {
    case LauncherRule::kUpToComma: {
      // rundll32 reads the library up to the comma, blanks and all.
      const std::size_t comma = arguments.find(',');
      return PayloadText(arguments.substr(0, comma));
    }
    case LauncherRule::kFirstArgument:
      while (!TrimBlanks(arguments).empty()) {
        const std::string word = NextWord(arguments);
        if (!IsSwitch(word)) return PayloadText(word);
      }
      return {};
    case LauncherRule::kCommand:
      while (!TrimBlanks(arguments).empty()) {
        const std::string word = NextWord(arguments);
        if (EqualsNoCase(word, "/c") || EqualsNoCase(word, "/k")) {
          return CommandTarget(arguments, depth);
        }
        if (!IsSwitch(word)) return {};
      }
      return {};
    case LauncherRule::kScriptFile:
      while (!TrimBlanks(arguments).empty()) {
        const std::string word = NextWord(arguments);
        if (IsParameter(word, "file", 1)) return PayloadText(NextWord(arguments));
        // Inline commands name no file.
        if (IsParameter(word, "command", 1) || IsParameter(word, "encodedcommand", 1) ||
            EqualsNoCase(word, "-ec")) {
          return {};
        }
        if (!IsSwitch(word) && EndsWithNoCase(word, ".ps1")) return PayloadText(word);
      }
      return {};
    case LauncherRule::kNone:
      break;
  }
  return {};
}

std::optional<LauncherCall> Parse(std::string_view commandLine, int depth) {
  std::string_view rest = commandLine;
  const std::string first = NextWord(rest);
  const LauncherRule rule = LauncherRuleFor(FileName(first));
  if (rule == LauncherRule::kNone) return std::nullopt;
  LauncherCall call;
  call.launcher = ToLower(first);
  // "rundll32" is found as rundll32.exe: the name the system's copy has.
  if (FileName(call.launcher).find('.') == std::string::npos) {
    for (const char* extension : {".exe", ".com"}) {
      if (LauncherRuleFor(FileName(call.launcher) + extension) != LauncherRule::kNone) {
        call.launcher += extension;
        break;
      }
    }
  }
  call.payload = Payload(rule, rest, depth);
  return call;
}

}  // namespace

std::optional<LauncherCall> ParseLauncherCall(std::string_view commandLine) {
  return Parse(commandLine, 0);
}

}  // namespace vyr
