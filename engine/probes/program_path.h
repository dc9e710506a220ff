#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr {

// The program a command line starts, lower-cased, without quotes and
// arguments: components are taken up to the first one holding ".exe",
// ".bat", ".com" or ".dll", cut right after that extension.
std::string ExtractProgramPath(std::string_view commandLine);

// A command line whose first word is one of the system's launchers
// (rundll32, regsvr32, cmd, wscript, cscript, mshta, powershell, ...: the
// table of common/protected_table.h). The launcher is the system's; what it
// is told to run is the payload, which belongs to whoever wrote the line.
struct LauncherCall {
  // The first word, quotes removed, lower-cased, as the line names it (with or
  // without a folder; ".exe" or ".com" added where the line leaves it out). Whether it is the
  // system's copy is the caller's question: a launcher's name in a threat's own folder is the
  // threat's file.
  std::string launcher;
  // The file the launcher runs, lower-cased, quotes removed, doubled
  // backslashes made one; empty when the line names none (an address, inline
  // script, a cmd without /c). A cmd /c line's payload is what its command
  // line starts, through further launchers and "start".
  std::string payload;
};

// Nothing when the first word is not a launcher's name.
std::optional<LauncherCall> ParseLauncherCall(std::string_view commandLine);

}  // namespace vyr
