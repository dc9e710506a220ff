#pragma once

#include <string>
#include <string_view>

#include "common/object_view.h"

namespace vyr {

// Snapshots the running processes and their modules into the engine's
// process records, explorer record and module-ending list. The NT variant
// prefers the process-status functions, the other one the snapshot
// functions. In loading mode every recorded process and module adds 1 to
// the main pattern count.
//
// On 64-bit Windows each recorded path reaches the file the process runs: a
// file of the other view's system folder is recorded as this engine reaches
// it (SysWOW64\x.dll for a 32-bit process's System32\x.dll in the 64-bit
// engine, Sysnative\x.dll for a 64-bit process's in the 32-bit one), so that
// it is hashed, and its holder found by the repair, there.
void SweepProcesses(bool ntVariant, bool loadingMode);

// A recorded path as the evidence names it: a file of the other view's
// system folder is System32\x.dll in that view; any other path is itself.
struct RecordedName {
  std::string path;
  Wow64View view = Wow64View::kNone;  // kNone: the path as recorded
};
RecordedName NameOfRecorded(std::string_view path);

}  // namespace vyr
