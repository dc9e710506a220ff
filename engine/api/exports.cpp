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

extern "C" {

void VYR_CALL SetVYRCallBack(EngineCallback callback, const char* hostName) {
  GuardedVoid([&] {
    Engine().callback = callback;
    Engine().hostName = vyr::ToLower(TextArg(hostName));
  });
}

int VYR_CALL VYR_LoadDB(int reset, const char* path, const char* mode, const char* signature) {
  return Guarded(0, [&] {
    return vyr::LoadMainDatabase(reset != 0, TextArg(path), TextArg(mode), TextArg(signature));
  });
}

int VYR_CALL VYR_ProcessLoadDB(const char* path, const char* signature) {
  return Guarded(0, [&] { return vyr::LoadProcessDatabase(TextArg(path), TextArg(signature)); });
}

int VYR_CALL VYR_DBPatternCount(void) {
  return Engine().mainPatternCount;
}

int VYR_CALL VYR_DBRecodCount(void) {
  return Engine().recordCount;
}

int VYR_CALL VYR_ScanCount(void) {
  return Engine().scanCounter.load(std::memory_order_relaxed);
}

int VYR_CALL VYR_Scan(void) {
  return Guarded(0, [] { return vyr::StartPatternScan(); });
}

int VYR_CALL VYR_ProcessScan(void) {
  return Guarded(0, [] { return vyr::StartProcessScan(); });
}

FindingReport* VYR_CALL VYR_FileScan(const char* path) {
  return Guarded<FindingReport*>(nullptr,
                                 [&] { return vyr::ScanOneFile(std::string(TextArg(path))); });
}

int VYR_CALL VYR_ScanStop(void) {
  Engine().stopRequested = 1;
  Engine().processStopRequested = 1;
  return 1;
}

int VYR_CALL VYR_Repair(int findingIndex, const char* backupRoot) {
  return Guarded(
      4, [&] { return vyr::RepairFinding(findingIndex, std::string(TextArg(backupRoot))); });
}

int VYR_CALL VYR_AllRepair(void) {
  return Guarded(1, [] { return vyr::RepairPending(); });
}

int VYR_CALL VYR_Restore(const char* archivePath) {
  return Guarded(0, [&] { return vyr::RestoreBackup(std::string(TextArg(archivePath))); });
}

void VYR_CALL VYR_Release(void) {
  GuardedVoid([] {
    vyr::StopAndWaitForWorkers();  // nothing is freed under a running scan
    vyr::ReleaseState();
  });
}

const char* VYR_CALL VYR_GetSKipData(const char* path) {
  static const char kEmpty[] = "";
  return Guarded<const char*>(kEmpty, [&] { return vyr::LoadSkipData(TextArg(path)); });
}

}  // extern "C"
