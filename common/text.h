// Text helpers shared by the engine, fixer and the tools. Platform-free.
//
// Letter case is folded for ASCII letters only: every comparison of paths,
// registry names and data in the system is made this way, so it does not
// depend on the code page of the machine it runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// White space as every reader of the system's texts trims it: space, tab,
// LF, VT, FF and CR.
constexpr bool IsWhite(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// Blanks: space and tab, what separates the words of a command line.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text without white space (TrimWhite) or blanks (TrimBlanks) at either
// end.
// The parts of a text between separators: n separators give n + 1 parts.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);
// Its lines: LF ends one, and a CR before it is dropped; a text that ends in
// a line end gives an empty last line.
std::vector<std::string_view> SplitLines(std::string_view text);

std::string_view TrimWhite(std::string_view text);
std::string_view TrimBlanks(std::string_view text);

// The text from `pos` on; empty when the text is shorter.
constexpr std::string_view Tail(std::string_view text, std::size_t pos) {
  return pos < text.size() ? text.substr(pos) : std::string_view();
}

// Decimal as the system's number fields are read (database header fields,
// record counts, sub-pattern headers, REG_DWORD data to restore): leading
// white space, an optional sign, digits up to the first other character; no
// digits gives 0. Values beyond the 32-bit range saturate instead of wrapping.
int32_t ParseLeadingDecimal(std::string_view text);

// A text that is nothing but one to `maxDigits` decimal digits (no sign, no
// white space), as the tools read the numbers people write; nullopt for
// anything else. `maxDigits` is at most 18, so the value always fits.
std::optional<int64_t> ParseDigits(std::string_view text, std::size_t maxDigits);

// The text of a C string argument; a null pointer is the empty text.
inline std::string_view TextArg(const char* text) {
  return text ? std::string_view(text) : "";
}

}  // namespace vyr
