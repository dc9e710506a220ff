// The escapes of the source form, and the stored form of sub-patterns.
//
// Escapes, in every text: \<HH> (two hex digits) is that byte; \<SEP> (0x01),
// \<TAB>, \<SP> and \<BS> (backslash) are aliases. Any other backslash is an
// ordinary character, so paths and key names are written as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/patterns/record_grammar.h"

namespace vyr::tools {

// The named escapes; any other is \<HH>.
struct EscapeAlias {
  std::string_view name;
  char byte;
};
inline constexpr EscapeAlias kEscapeAliases[] = {
    {"SEP", grammar::kSeparator}, {"TAB", '\t'}, {"SP", ' '}, {"BS", '\\'}};

// Decodes the escapes of one source text. On failure returns nullopt and sets
// `error` (an unknown or unterminated escape, a NUL byte).
std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error);

// Source form of a text: escapes for control bytes, bytes above 0x7E, white
// space at either end and a backslash before "<". DecodeEscapes inverts it.
std::string EscapeText(std::string_view bytes);

// A sub-pattern as the engine reads it (with 0x01 bytes) to its stored form
// ("$", 0x03, "$" for each 0x01), and back the way the engine replaces them
// (both the record grammar's).
std::string EncodeSubPattern(std::string_view plain);
std::string DecodeSubPattern(std::string_view stored);

}  // namespace vyr::tools
