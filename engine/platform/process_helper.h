// The 64-bit helper of the 32-bit engine (procs64.exe, tools/procs64): on
// 64-bit Windows a 32-bit program can open a 64-bit process but not read its
// modules, so the engine runs the helper, which reads them in the 64-bit
// view and prints them (common/process_listing.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "common/process_listing.h"

namespace vyr::platform {

// How long the helper may take before it is ended and its listing dropped.
inline constexpr DWORD kHelperTimeLimitMs = 10000;

// Runs the program `fileName` from the folder of the module that holds this
// code (Engine.dll), never from the search path or the current folder, and
// reads its listing. Nothing when it is missing or cannot start, exits with
// another code than 0, takes longer than `timeLimitMs`, writes more than a
// listing may hold, or writes anything that is not a listing: the caller
// then goes without it.
std::optional<std::vector<ListedProcess>> RunProcessHelper(std::wstring_view fileName,
                                                           DWORD timeLimitMs);

}  // namespace vyr::platform
