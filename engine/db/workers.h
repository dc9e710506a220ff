// The scan threads' lifetime. A host may unload the library the moment a
// scan's finishing callback returns, and may start its next call at once:
// so each scan thread holds a reference on the engine's module for its whole
// life, sends its finishing callback as the very last thing it does with
// engine state, and ends with FreeLibraryAndExitThread. VYR_Release and the
// state reset stop a scan thread that still runs and wait for its end before
// they free what it uses.
#pragma once

#include "engine/model/state.h"

namespace vyr {

// The finishing callback of a pass (1/2, 6/7); the text is a static text.
struct PassEnd {
  int code = 0;
  const char* text = "";
};

// One whole pass on a scan thread. It never throws, and it has released
// every scope (folder cache, files) by the time it returns its end.
using PassBody = PassEnd (*)() noexcept;

// Starts the pass on a thread of its own and records its identity. False
// when no thread could be started (the pass then does not run at all).
bool StartWorker(PassBody body, ThreadIdentity& identity);

// Stops every scan thread that still runs (both stop flags) and waits until
// it has ended; the flags then get back the values they had. A thread that
// calls this from inside a callback is not waited for: after its finishing
// callback it touches nothing. Must not be called under the loader lock
// (DllMain): a thread's end needs it.
void StopAndWaitForWorkers();

}  // namespace vyr
