// The objects the engine never records as a threat's and never removes,
// whatever a database says: the system's own programs and libraries, the
// well-known folders, and the standard keys. The probes ask before they
// record an item; the repair asks again before it removes one, so that an
// item from anywhere (the process scan, an older scan, a future probe) is
// refused the same way.
//
// This header is the whole interface: it brings the table of
// common/protected_table.h along, with IsProtectedKey(root, keyPath) for the
// standard keys (true: the key itself is never removed, nor its tree; its
// values and subkeys may be). The file and folder questions below need the
// machine (where the system's folders are, what a path really names) and so
// live in the engine. docs/protected-objects.md gives the reasons.
#pragma once

#include <string_view>

#include "common/protected_table.h"

namespace vyr {

// True when `path` names one of the system's own programs or libraries: a
// name of the table (IsSystemProgramName) that lies directly in a system
// folder (IsSystemFolder), or that is given without any folder at all (the
// system's search path then finds the system's copy). The path is judged in
// the form the file system resolves it: environment variables expanded,
// relative paths against the current folder, "/" as "\", "." and "..", short
// names, trailing dots and blanks, "\\?\" and stream suffixes are no way
// round it. Costs no system call for a name outside the table.
bool IsProtectedFile(std::string_view path);

// True for the folders the engine never records or walks as a threat's: the
// system folders, every well-known folder a database can name by location
// number (the Windows directory, Program Files, the profile, Application
// Data, the Start Menu, the temporary folders, ...), and every folder above
// one of them (the drive root, the profiles root ...). Their files and
// subfolders may be the threat's; the folder itself never is, nor its tree.
bool IsProtectedFolder(std::string_view path);

// True for the folders the system's own programs lie in: the Windows
// directory and its System folder, the system directory and its 32-bit and
// 64-bit views (System32, SysWOW64, Sysnative), and their drivers,
// drivers\etc, wbem and WindowsPowerShell\v1.0 folders.
bool IsSystemFolder(std::string_view folder);

}  // namespace vyr
