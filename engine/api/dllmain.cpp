
#include "engine/api/export_guard.h"
#include "engine/api/runtime_release.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"

// Kept trivial: the loader lock is held here, so nothing waits. On an
// explicit unload no scan thread can be inside the engine (each holds a
// reference on the library until it has ended), so everything is freed. At
// process exit the other threads were cut off wherever they were: nothing is
// touched, and the memory goes with the process. The C++ runtime's share of
// the load goes last: a host may load and unload the DLL any number of
// times.
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    vyr::GuardedVoid([] {
      vyr::ReleaseState();
      vyr::DestroyEngine();
    });
    vyr::ReleaseRuntime(self);
  }
  return TRUE;
}
