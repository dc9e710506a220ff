#include "engine/db/workers.h"

#include <cstdint>

#include "common/win/handles.h"
#include "engine/platform/platform.h"

namespace vyr {

namespace {

DWORD WINAPI WorkerEntry(LPVOID parameter);

// The module this code lives in: Engine.dll, or the program that links the
// engine statically (whose reference count the loader ignores).
HMODULE ModuleOfThisCode(DWORD flags) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                     reinterpret_cast<LPCWSTR>(&WorkerEntry), &module);
  return module;
}

DWORD WINAPI WorkerEntry(LPVOID parameter) {
  const auto body = reinterpret_cast<PassBody>(reinterpret_cast<uintptr_t>(parameter));
  const PassEnd end = body();
  const HMODULE module = ModuleOfThisCode(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  // The last touch of engine state. Once the host's callback returns, the
  // host may free the library (our own reference keeps the code mapped until
  // the call below) or start its next call.
  Engine().Notify(end.code, end.text);
  FreeLibraryAndExitThread(module, 0);
}

bool HasEnded(const WorkerThread& worker) {
  return WaitForSingleObject(worker.handle.get(), 0) != WAIT_TIMEOUT;
}

}  // namespace

bool StartWorker(PassBody body, ThreadIdentity& identity) {
  EngineState& e = Engine();
  std::erase_if(e.workers, HasEnded);
  // Everything that can fail for want of memory comes before the thread.
  auto owner = std::make_shared<win::UniqueHandle>();
  e.workers.reserve(e.workers.size() + 1);

  const HMODULE module = ModuleOfThisCode(0);  // the thread's reference
  if (!module) return false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WorkerEntry,
                               reinterpret_cast<LPVOID>(reinterpret_cast<uintptr_t>(body)), 0, &id);
  if (!thread) {
    FreeLibrary(module);
    return false;
  }
  owner->reset(thread);
  identity.id = id;
  // Shares the owner; get() is the handle itself.
  e.workers.push_back(WorkerThread{id, std::shared_ptr<void>(owner, thread)});
  return true;
}

void StopAndWaitForWorkers() {
  EngineState& e = Engine();
  const DWORD self = GetCurrentThreadId();
  const int32_t stop = e.stopRequested.load();
  const int32_t processStop = e.processStopRequested.load();
  bool stopped = false;
  for (const WorkerThread& worker : e.workers) {
    if (worker.id == self || HasEnded(worker)) continue;
    e.stopRequested = 1;
    e.processStopRequested = 1;
    stopped = true;
    WaitForSingleObject(worker.handle.get(), INFINITE);
  }
  if (stopped) {
    e.stopRequested = stop;
    e.processStopRequested = processStop;
  }
  std::erase_if(e.workers, [self](const WorkerThread& w) { return w.id != self; });
}

}  // namespace vyr
