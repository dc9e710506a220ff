// What the engine never removes, whatever a database says: the operating
// system's own programs and libraries, and the standard keys (the registry's
// roots and the locations where every Windows keeps other programs' entries).
// One table, read by the probes before they record evidence, by the repair
// before it removes anything, and by vyrdb when it checks a source; the
// reasons are in docs/protected-objects.md.
//
// Platform-free. Which folder a file really lies in is a question for the
// machine: engine/probes/protected_objects.h answers it with this table.
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr {

// How one of the system's launchers is told which code to run. The launcher
// is the system's; what it runs is the threat's payload.
enum class LauncherRule {
  kNone,           // not a launcher
  kUpToComma,      // rundll32 library,entry: the text before the first comma
  kFirstArgument,  // regsvr32 /s x.dll, wscript x.vbs, mshta x.hta: the first non-switch word
  kCommand,        // cmd /c command line: what that command line starts
  kScriptFile,     // powershell -File x.ps1
};

// True for the file name (no folder, any letter case) of one of the system's
// own programs, libraries, drivers or the hosts files (rundll32.exe,
// explorer.exe, kernel32.dll, hosts ...). Trailing dots and blanks, which
// Windows drops from a name, are dropped here too.
bool IsSystemProgramName(std::string_view fileName);

// The rule of a launcher's file name (rundll32.exe ...); kNone for any other
// name. A name without an extension is tried with ".exe" and ".com", as the
// command interpreter would.
LauncherRule LauncherRuleFor(std::string_view fileName);

// True when the file mask (the wildcards "*" and "?" as a folder listing reads
// them) matches the name of one of the system's programs: such a mask cannot
// tell a threat's files from the system's in the folders the system's lie in.
bool MaskMatchesSystemProgram(std::string_view mask);

// True when root\keyPath is a standard key or lies above one: a registry root
// itself, the top keys of a hive (HKLM\Software, HKCU\Control Panel, a hive
// under HKU ...), and the hook locations (Run and its relatives, CLSID and the
// other class roots, Uninstall, Explorer and its Browser Helper Objects,
// Shell Extensions\Approved, Active Setup, App Paths, the services key, ...)
// in every view that shows them: HKCR and the Classes keys, HKCU, HKLM, the
// hives under HKU, and the 32-bit Wow6432Node branches. Such a key's values
// and subkeys may be the threat's; the key itself never is, nor its tree.
// Names are compared letter case aside; empty components (doubled, leading
// or trailing backslashes) are ignored. Any root value other than the five
// predefined ones counts as protected: nobody can tell what it names.
bool IsProtectedKey(uint32_t root, std::string_view keyPath);

}  // namespace vyr
