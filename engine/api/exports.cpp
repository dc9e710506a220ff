// The fifteen exports of Engine.dll. Each one converts its arguments (a null
// text is the empty text), calls the subsystem that does the work, and stops
// every exception at this boundary.
#include "vyr/engine.h"

#include <atomic>
#include <memory>
#include <vector>

#include "common/text.h"
#include "engine/api/export_guard.h"
#include "engine/db/loaders.h"
#include "engine/db/process_scan.h"
#include "engine/db/scan_driver.h"
#include "engine/db/workers.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/repair_driver.h"
#include "engine/repair/restore.h"

using vyr::Engine;
using vyr::Guarded;
using vyr::GuardedVoid;
using vyr::TextArg;

namespace {

// The system's own lock rather than the runtime's: deleted with the
// library's other statics when it is unloaded, so that a host may load and
// unload it any number of times.
class Section {
 public:
  Section() { InitializeCriticalSection(&section_); }
  ~Section() { DeleteCriticalSection(&section_); }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

Section g_callSection;
std::atomic<DWORD> g_callOwner{0};  // the thread holding g_callSection, or 0

// One call into the engine at a time. Every export that reads or changes the
// engine's state holds this lock for its whole run, the callbacks it sends
// included: VYR_Release or a state reset on another thread waits until a
// repair or a restore has returned, so a callback's text stays valid until
// the callback returns. The scan threads do not hold it while they scan; a
// call from one of their callbacks takes it like any other, which is why a
// release lets go of it while it waits for a scan thread to end. A call from
// inside a callback of a call this same thread is running would change the
// state under that call: it is refused at once. DllMain never takes it (the
// loader lock is held there, and no call can be running at an unload).
class CallLock {
 public:
  CallLock() : nested_(g_callOwner.load() == GetCurrentThreadId()) {
    if (!nested_) Lock();
  }
  ~CallLock() {
    if (held_) Unlock();
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  bool Refused() const { return nested_; }

  // Stops every scan thread but this one and waits for its end, with the
  // lock let go meanwhile; the stop flags then get back the values they had.
  // Holding the lock, no new scan thread can start afterwards.
  void WaitOutScanThreads() {
    vyr::EngineState& e = Engine();
    const DWORD self = GetCurrentThreadId();
    const int32_t stop = e.stopRequested.load();
    const int32_t processStop = e.processStopRequested.load();
    bool stopped = false;
    for (;;) {
      std::vector<std::shared_ptr<void>> running;
      for (const vyr::WorkerThread& worker : e.workers) {
        if (worker.id != self && WaitForSingleObject(worker.handle.get(), 0) == WAIT_TIMEOUT) {
          running.push_back(worker.handle);  // keeps the handle open while unlocked
        }
      }
      if (running.empty()) break;
      e.stopRequested = 1;
      e.processStopRequested = 1;
      stopped = true;
      Unlock();
      for (const std::shared_ptr<void>& thread : running) {
        WaitForSingleObject(thread.get(), INFINITE);
      }
      Lock();
    }
    if (stopped) {
      e.stopRequested = stop;
      e.processStopRequested = processStop;
    }
  }

 private:
  void Lock() {
    g_callSection.Enter();
    g_callOwner = GetCurrentThreadId();
    held_ = true;
  }
  void Unlock() {
    held_ = false;
    g_callOwner = 0;
    g_callSection.Leave();
  }

  const bool nested_;
  bool held_ = false;
};

// The engine's own results in the host's numbers.
int ResultCode(vyr::LoadResult result) {
  // An unlisted value leaves the switch like kStopped and reports VYR_STOPPED. With no default
  // label, a compiler that checks enum switches can point at a new result left without a case.
  switch (result) {
    case vyr::LoadResult::kLoaded:
      return VYR_OK;
    case vyr::LoadResult::kCannotOpen:
      return VYR_CANNOT_OPEN;
    case vyr::LoadResult::kSignatureMismatch:
      return VYR_SIGNATURE_MISMATCH;
    case vyr::LoadResult::kStopped:
      break;
  }
  return VYR_STOPPED;
}

// An unknown finding shares VYR_NOT_AVAILABLE with the failure result of VYR_Repair, so the host
// cannot tell it from an exception.
int ResultCode(vyr::RepairResult result) {
  switch (result) {
    case vyr::RepairResult::kRepaired:
      return VYR_OK;
    case vyr::RepairResult::kBackupFailed:
      return VYR_BACKUP_FAILED;
    case vyr::RepairResult::kPartial:
      return VYR_PARTIAL;
    case vyr::RepairResult::kNoSuchFinding:
      break;
  }
  return VYR_NOT_AVAILABLE;
}

// Nothing left to defer counts as success: only kDeferred tells the host that a fix script was
// written.
int ResultCode(vyr::DeferResult result) {
  switch (result) {
    case vyr::DeferResult::kDeferred:
      return VYR_FIX_SCRIPT_WRITTEN;
    case vyr::DeferResult::kPartial:
      return VYR_PARTIAL;
    case vyr::DeferResult::kNothingLeft:
      break;
  }
  return VYR_OK;
}

}  // namespace

extern "C" {

void VYR_CALL SetVYRCallBack(EngineCallback callback, const char* hostName) {
  GuardedVoid([&] {
    const CallLock lock;
    if (lock.Refused()) return;
    Engine().callback = callback;
    Engine().hostName = vyr::ToLower(TextArg(hostName));
  });
}

int VYR_CALL VYR_LoadDB(int reset, const char* path, const char* mode, const char* signature) {
  return Guarded(VYR_STOPPED, [&]() -> int {
    CallLock lock;
    if (lock.Refused()) return VYR_REFUSED;
    if (reset != 0) lock.WaitOutScanThreads();
    return ResultCode(
        vyr::LoadMainDatabase(reset != 0, TextArg(path), TextArg(mode), TextArg(signature)));
  });
}

int VYR_CALL VYR_ProcessLoadDB(const char* path, const char* signature) {
  return Guarded(VYR_STOPPED, [&]() -> int {
    CallLock lock;
    if (lock.Refused()) return VYR_REFUSED;
    lock.WaitOutScanThreads();
    return ResultCode(vyr::LoadProcessDatabase(TextArg(path), TextArg(signature)));
  });
}

// Only a load changes the counts: from inside one of its callbacks they are
// read as they stand.
int VYR_CALL VYR_DBPatternCount(void) {
  return Guarded(0, [] {
    const CallLock lock;
    return Engine().mainPatternCount;
  });
}

int VYR_CALL VYR_DBRecodCount(void) {
  return Guarded(0, [] {
    const CallLock lock;
    return Engine().recordCount;
  });
}

// A relaxed load is enough for a progress number: the host must not conclude from it that other
// engine data is ready.
int VYR_CALL VYR_ScanCount(void) {
  return Engine().scanCounter.load(std::memory_order_relaxed);
}

int VYR_CALL VYR_Scan(void) {
  return Guarded(0, [] {
    const CallLock lock;
    return !lock.Refused() && vyr::StartPatternScan() ? 1 : 0;
  });
}

int VYR_CALL VYR_ProcessScan(void) {
  return Guarded(0, [] {
    const CallLock lock;
    return !lock.Refused() && vyr::StartProcessScan() ? 1 : 0;
  });
}

FindingReport* VYR_CALL VYR_FileScan(const char* path) {
  return Guarded(nullptr, [&]() -> FindingReport* {
    const CallLock lock;
    if (lock.Refused()) return nullptr;
    return vyr::ScanOneFile(std::string(TextArg(path)));
  });
}

// Lock-free: a host stops a scan from anywhere, a scan's callbacks included.
int VYR_CALL VYR_ScanStop(void) {
  Engine().stopRequested = 1;
  Engine().processStopRequested = 1;
  return VYR_OK;
}

int VYR_CALL VYR_Repair(int findingIndex, const char* backupRoot) {
  return Guarded(VYR_NOT_AVAILABLE, [&]() -> int {
    const CallLock lock;
    if (lock.Refused()) return VYR_REFUSED;
    return ResultCode(vyr::RepairFinding(findingIndex, std::string(TextArg(backupRoot))));
  });
}

int VYR_CALL VYR_AllRepair(void) {
  return Guarded(VYR_OK, []() -> int {
    const CallLock lock;
    if (lock.Refused()) return VYR_REFUSED;
    return ResultCode(vyr::RepairPending());
  });
}

int VYR_CALL VYR_Restore(const char* archivePath) {
  return Guarded(VYR_STOPPED, [&]() -> int {
    const CallLock lock;
    if (lock.Refused()) return VYR_REFUSED;
    switch (vyr::RestoreBackup(std::string(TextArg(archivePath)))) {
      case vyr::RestoreOutcome::kAll:
        return VYR_OK;
      case vyr::RestoreOutcome::kPartial:
        return VYR_PARTIAL;
      case vyr::RestoreOutcome::kNothing:
        break;
    }
    return VYR_STOPPED;
  });
}

void VYR_CALL VYR_Release(void) {
  GuardedVoid([] {
    CallLock lock;
    if (lock.Refused()) return;
    lock.WaitOutScanThreads();     // nothing is freed under a running scan
    vyr::StopAndWaitForWorkers();  // forgets the threads that ended
    vyr::ReleaseState();
  });
}

const char* VYR_CALL VYR_GetSKipData(const char* path) {
  static const char kEmpty[] = "";
  return Guarded(kEmpty, [&]() -> const char* {
    const CallLock lock;
    if (lock.Refused()) return kEmpty;
    return vyr::LoadSkipData(TextArg(path));
  });
}

}  // extern "C"
