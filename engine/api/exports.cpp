// The fifteen exports of Engine.dll. Each one converts its arguments (a null
// text is the empty text), calls the subsystem that does the work, and stops
// every exception at this boundary.
#include "vyr/engine.h"

#include "common/text.h"
#include "engine/api/export_guard.h"
#include "engine/db/loaders.h"
#include "engine/db/process_scan.h"
#include "engine/db/scan_driver.h"
#include "engine/db/workers.h"
#include "engine/model/state.h"
#include "engine/repair/repair_driver.h"
#include "engine/repair/restore.h"

using vyr::Engine;
using vyr::Guarded;
using vyr::GuardedVoid;
using vyr::TextArg;

namespace {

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

// The callback is stored before the name is converted, so it is in place even if the conversion
// throws. The name is kept in lower case.
void VYR_CALL SetVYRCallBack(EngineCallback callback, const char* hostName) {
  GuardedVoid([&] {
    Engine().callback = callback;
    Engine().hostName = vyr::ToLower(TextArg(hostName));
  });
}

int VYR_CALL VYR_LoadDB(int reset, const char* path, const char* mode, const char* signature) {
  return Guarded(VYR_STOPPED, [&] {
    return ResultCode(
        vyr::LoadMainDatabase(reset != 0, TextArg(path), TextArg(mode), TextArg(signature)));
  });
}

int VYR_CALL VYR_ProcessLoadDB(const char* path, const char* signature) {
  return Guarded(VYR_STOPPED, [&] {
    return ResultCode(vyr::LoadProcessDatabase(TextArg(path), TextArg(signature)));
  });
}

// Needs no guard, since reading the field cannot throw. VYR_Release leaves the count as it was;
// ResetState sets it to 0.
int VYR_CALL VYR_DBPatternCount(void) {
  return Engine().mainPatternCount;
}

int VYR_CALL VYR_DBRecodCount(void) {
  return Engine().recordCount;
}

// A relaxed load is enough for a progress number: the host must not conclude from it that other
// engine data is ready.
int VYR_CALL VYR_ScanCount(void) {
  return Engine().scanCounter.load(std::memory_order_relaxed);
}

// 1 means the scan was started, not that it has finished; 0 covers both a refused start and an
// exception.
int VYR_CALL VYR_Scan(void) {
  return Guarded(0, [] { return vyr::StartPatternScan() ? 1 : 0; });
}

int VYR_CALL VYR_ProcessScan(void) {
  return Guarded(0, [] { return vyr::StartProcessScan() ? 1 : 0; });
}

FindingReport* VYR_CALL VYR_FileScan(const char* path) {
  return Guarded(nullptr, [&] { return vyr::ScanOneFile(std::string(TextArg(path))); });
}

// Only raises the two flags and returns without waiting, so a scan may still be running when the
// host gets VYR_OK. ReadRecordStream, for one, sees its flag at its next poll.
int VYR_CALL VYR_ScanStop(void) {
  Engine().stopRequested = 1;
  Engine().processStopRequested = 1;
  return VYR_OK;
}

int VYR_CALL VYR_Repair(int findingIndex, const char* backupRoot) {
  return Guarded(VYR_NOT_AVAILABLE, [&] {
    return ResultCode(vyr::RepairFinding(findingIndex, std::string(TextArg(backupRoot))));
  });
}

int VYR_CALL VYR_AllRepair(void) {
  return Guarded(VYR_OK, [] { return ResultCode(vyr::RepairPending()); });
}

int VYR_CALL VYR_Restore(const char* archivePath) {
  return Guarded(VYR_STOPPED, [&] {
    return vyr::RestoreBackup(std::string(TextArg(archivePath))) ? VYR_OK : VYR_STOPPED;
  });
}

// If the wait throws, the guard ends the call before ReleaseState, and the state stays whole for a
// worker that may still use it.
void VYR_CALL VYR_Release(void) {
  GuardedVoid([] {
    vyr::StopAndWaitForWorkers();  // nothing is freed under a running scan
    vyr::ReleaseState();
  });
}

const char* VYR_CALL VYR_GetSKipData(const char* path) {
  // Static, so that the pointer handed out on failure stays valid after the call returns.
  static const char kEmpty[] = "";
  return Guarded(kEmpty, [&] { return vyr::LoadSkipData(TextArg(path)); });
}

}  // extern "C"
