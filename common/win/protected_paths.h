// The files and folders that are never removed, whatever a script or a
// database says, judged on exact wide paths: the system's own programs and
// libraries (common/protected_table.h names them) where the system keeps
// them, the system folders and the well-known folders, and every folder
// above one of those. Windows only; fixer.exe compiles it in, which has no
// engine to ask. The engine's own answer for its ANSI paths is
// engine/probes/protected_objects.h; both protect the same folders.
//
// A path is judged in the form the file system resolves it: relative to the
// current folder, "/" as "\", "." and "..", short names, trailing dots and
// blanks, a stream suffix and the "\\?\" prefix are no way round it. Names
// are taken literally (no environment variables): the script carries the
// exact names of what it removes.
#pragma once

#include <string>
#include <vector>

namespace vyr::win {

class ProtectedPaths {
 public:
  // Asks the system once for its folders and the well-known folders of the
  // user the program runs as; a folder the system cannot give is left out.
  ProtectedPaths();

  // True when `path` names one of the system's own programs or libraries
  // (IsSystemProgramName) that lies directly in a system folder, or is given
  // without any folder at all (the search path then finds the system's).
  bool IsProtectedFile(const std::wstring& path) const;

  // True for a system folder, a well-known folder (the Windows directory,
  // Program Files, the profile, Application Data, the Desktop, the Start
  // Menu, the temporary folders, ...) and any folder above one of them (the
  // drive root, the profiles root ...). What they hold may be a threat's;
  // the folder itself never is.
  bool IsProtectedFolder(const std::wstring& path) const;

  // True for the folders the system's own programs lie in: the Windows
  // directory and its System folder, the system directory and its views
  // (System32, SysWOW64, Sysnative), and their drivers, drivers\etc, wbem and
  // WindowsPowerShell\v1.0 folders.
  bool IsSystemFolder(const std::wstring& folder) const;

 private:
  std::vector<std::wstring> systemFolders_;  // resolved forms, see Resolved()
  std::vector<std::wstring> knownFolders_;
};

// The resolved form of `path` as the judgement above compares it: full, long
// names as far as the path exists, without a "\\?\" prefix, stream suffixes,
// trailing dots and blanks of its names, or a trailing backslash; empty when
// the system cannot resolve it. Letter case is kept; comparisons ignore it
// as the file system does.
std::wstring ResolvedPath(const std::wstring& path);

}  // namespace vyr::win
