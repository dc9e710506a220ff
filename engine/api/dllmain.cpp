#include <windows.h>

#include "engine/api/export_guard.h"
#include "engine/api/state.h"

// Kept trivial: the loader lock is held here. Freeing our own memory is all
// that unloading does, and only when the library is unloaded explicitly; at
// process exit other threads are already gone and the memory goes with it.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    vyr::GuardedVoid([] { vyr::ReleaseState(); });
  }
  return TRUE;
}
