// Where the two views of 64-bit Windows differ, as the engine reaches them.
// A 32-bit and a 64-bit program see different keys under HKLM\Software and
// the class keys (HKCR, the Classes branches of the users), and different
// files in the system folder. Everywhere else, and on 32-bit Windows, there
// is one view. Names inside the engine are the names a program of the view
// uses (C:\Windows\System32\x.dll in either view); only the file calls use
// the path that reaches the view's file from this engine's own process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/object_view.h"

namespace vyr {

// True where the two views may hold different keys: HKLM\Software and below,
// every key of HKCR, and Software\Classes of a user's hive (HKCU, HKU\{user})
// or a user's classes hive (HKU\{user}_Classes). Some keys there are shared
// all the same (HKLM\Software\Classes\.txt ...); the probes tell those by the
// name the registry stores them under. Never true on 32-bit Windows.
bool KeyMayDiffer(uint32_t root, std::string_view keyPath);

// True where the two views may hold different files: the system folder and
// below. Never true on 32-bit Windows.
bool PathMayDiffer(std::string_view path);

// True for the system folder itself (either view's name for it, with or
// without a trailing backslash) on 64-bit Windows: the one folder that each
// view has apart.
bool IsSplitSystemFolder(std::string_view path);

// The path that reaches, from this engine, the file `path` names in `view`:
// for the 32-bit engine the 64-bit System32 is ...\Sysnative, for the 64-bit
// engine the 32-bit one is SysWOW64. Any other path, and kNone, as it is.
std::string PathInView(std::string_view path, Wow64View view);

// The name a backup archive keeps a file under, the same from both engines:
// the path as a 32-bit program reaches it (SysWOW64 files under System32,
// 64-bit System32 files under Sysnative), as the archives of the 32-bit
// engine have always named them. RestoredPath turns an archived name back
// into the path that reaches the file from this engine. Both are identities
// for the 32-bit engine.
std::string ArchivedPath(std::string_view path);
std::string RestoredPath(std::string_view archivedPath);

}  // namespace vyr
