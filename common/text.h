// Text helpers shared by the engine, fixer and the tools. Platform-free.
//
// Letter case is folded for ASCII letters only: every comparison of paths,
// registry names and data in the system is made this way, so it does not
// depend on the code page of the machine it runs on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Decimal as the system's number fields are read: leading white space, an
// optional sign, digits up to the first other character; no digits gives 0.
// Values beyond the 32-bit range saturate instead of wrapping.
int32_t ParseLeadingDecimal(std::string_view text);

// The text of a C string argument; a null pointer is the empty text.
inline std::string_view TextArg(const char* text) {
  return text ? std::string_view(text) : "";
}

}  // namespace vyr
