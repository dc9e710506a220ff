// What the statically linked C++ runtime would keep of a load of Engine.dll
// after it is unloaded, and how the DLL gives it back.
#pragma once

#include <windows.h>

namespace vyr {

// On an explicit unload, last thing in DllMain:
// - winpthread's record of the unloading thread (a duplicate of the thread's
//   handle, an event) and winpthread's TLS slot. Its own DLL_THREAD_DETACH
//   frees a record only when the thread ends while the DLL is loaded, and
//   nothing frees the slot: each load took one of the process's 1,088 TLS
//   slots, and the load that found none aborted the process.
// - libstdc++'s emergency pool for exceptions thrown when memory runs out,
//   allocated when the DLL loads and never freed by the runtime itself (about
//   19 KB in the 32-bit DLL, 73 KB in the 64-bit one).
void ReleaseRuntime(HINSTANCE self) noexcept;

}  // namespace vyr
