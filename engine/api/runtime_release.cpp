#include "engine/api/runtime_release.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

// winpthread's TLS callback. On DLL_THREAD_DETACH it releases the calling
// thread's record (running its pthread key destructors, closing its handles)
// and clears the record's TLS slot.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

// libstdc++'s release of its emergency exception pool (the one valgrind
// calls at exit).
namespace __gnu_cxx {
void __freeres();
}

namespace {

// Every TLS slot a process can have: TLS_MINIMUM_AVAILABLE and the 1,024
// expansion slots.
constexpr DWORD kTlsSlots = TLS_MINIMUM_AVAILABLE + 1024;

// Filled and compared under the loader lock only.
std::array<void*, kTlsSlots> g_slotsBefore;

void ReadSlots(std::array<void*, kTlsSlots>& values) {
  for (DWORD i = 0; i < kTlsSlots; ++i) values[i] = TlsGetValue(i);
}

}  // namespace

namespace vyr {

void ReleaseRuntime(HINSTANCE self) noexcept {
  const DWORD error = GetLastError();
  // The record is made here if this thread had none, so that its slot shows
  // in any case: the one slot that the release below clears.
  if (pthread_self() != 0) {
    ReadSlots(g_slotsBefore);
    __xl_f(self, DLL_THREAD_DETACH, nullptr);
    DWORD cleared = TLS_OUT_OF_INDEXES;
    int count = 0;
    for (DWORD i = 0; i < kTlsSlots; ++i) {
      if (g_slotsBefore[i] != nullptr && TlsGetValue(i) == nullptr) {
        cleared = i;
        ++count;
      }
    }
    // Any other outcome means a runtime that keeps its records otherwise:
    // better a slot kept than another owner's freed.
    // The slot held the record: winpthread calloc'd it and keeps it on a
    // free list of its own, which nothing takes from again before the image
    // is unmapped.
    if (count == 1) {
      TlsFree(cleared);
      std::free(g_slotsBefore[cleared]);
    }
  }
  __gnu_cxx::__freeres();
  SetLastError(error);
}

}  // namespace vyr

// pthread_once, in place of winpthread's for everything linked into the DLL
// (the link wraps it: -Wl,--wrap=pthread_once). winpthread's makes a record
// of the calling thread on a first call, and the runtime's first calls come
// while the DLL loads (libgcc's frame registration of the 32-bit DLL, the
// guard of a function-local static in a constructor): the loading thread's
// record could be given back only by that thread, which need not be the one
// that unloads. This one keeps nothing per thread. States: 0 not run, 2
// running, 1 done (winpthread's own value for done).
extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) {
  if (once == nullptr || init == nullptr) return EINVAL;
  constexpr pthread_once_t kNotRun = 0, kDone = 1, kRunning = 2;
  std::atomic_ref<pthread_once_t> state(*once);
  if (state.load(std::memory_order_acquire) == kDone) return 0;
  for (;;) {
    pthread_once_t seen = kNotRun;
    if (state.compare_exchange_strong(seen, kRunning, std::memory_order_acquire)) {
      // An init that throws leaves the once to be tried again.
      struct Finish {
        std::atomic_ref<pthread_once_t>& state;
        pthread_once_t outcome = kNotRun;
        ~Finish() { state.store(outcome, std::memory_order_release); }
      } finish{state};
      init();
      finish.outcome = kDone;
      return 0;
    }
    if (seen == kDone) return 0;
    SwitchToThread();  // another thread runs init
  }
}
