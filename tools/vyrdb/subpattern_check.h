// The checker of sub-patterns and threat names: it rejects everything the
// engine would silently ignore or misread, so a database built from a clean
// source holds no dead records. Shared by the compiler, the decompiler, the
// tests and the fuzzer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr::tools {

// Checks one sub-pattern as the engine reads it, through the interpreter's
// own grammar; nullopt when it is sound, else what is wrong with it.
std::optional<std::string> CheckSubPattern(std::string_view plain);

// Checks a threat name; nullopt when it is sound.
std::optional<std::string> CheckThreatName(std::string_view name);

// True for 32 hexadecimal digits.
bool IsMd5(std::string_view text);

}  // namespace vyr::tools
