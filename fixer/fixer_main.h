// The fixer program's start: the console lines, the exit code and the run of
// the script named on the command line.
#pragma once

#include <windows.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace vyr::fixer {

inline constexpr std::string_view kFatalErrorLine = "Fatal Error: initialization failed";
inline constexpr std::string_view kFixingLine = "Engine is fixing adwares.";
inline constexpr std::string_view kWaitLine = "It may take several minite. Please wait...";
inline constexpr std::string_view kCompleteLine = "Complete";

// The program with its module handle and its arguments (args[0] the program,
// args[1] the script name, the rest ignored). Writes its lines to `out`, each
// flushed at once, and the fatal error line and the objects the script leaves
// in place to `err`. 1 when the start-up fails (the module handle names no
// loaded module) or there is no script name; 0 otherwise, whatever the
// script's lines did or whether it exists.
int FixerMain(HMODULE module, std::span<const std::string> args, std::FILE* out, std::FILE* err);

}  // namespace vyr::fixer
