#include "engine/db/scan_driver.h"

#include <windows.h>

#include "engine/api/state.h"
#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "engine/db/hosts_table.h"
#include "engine/db/loaders.h"
#include "engine/db/nt_family.h"
#include "engine/db/user_key.h"
#include "engine/patterns/evaluate_record.h"
#include "engine/patterns/location.h"
#include "engine/probes/startup_table.h"

namespace vyr {

namespace {

bool Stopped() {
  return Engine().stopRequested.load(std::memory_order_relaxed) != 0;
}

// The whole pass. A scan that cannot open its database or create its
// temporary file also ends with code 2, so a host waiting for the end of the
// scan is never left waiting.
void RunPatternScan() {
  EngineState& e = Engine();
  const LocationCacheScope folders;
  if (Stopped()) {
    e.Notify(VYR_CB_SCAN_STOPPED);
    return;
  }
  const std::string tempPath = StreamTempPath(".tmp");
  db::DeleteFileIfExists(tempPath);
  db::File database = db::OpenDatabase(e.mainDb.path);
  if (!database) {
    e.Notify(VYR_CB_SCAN_STOPPED);
    return;
  }
  const db::RecordIndex index(e.mainDb.indexText);
  db::StreamRequest request;
  request.streamOffset = e.mainDb.streamOffset;
  request.index = &index;
  request.recordLimit = e.mainPatternCount;
  request.tempPath = tempPath;
  request.stop = &e.stopRequested;
  request.checkStopInLoops = true;
  if (!db::ReadRecordStream(database.get(), request, EvaluateRecord)) {
    e.Notify(VYR_CB_SCAN_STOPPED);
    return;
  }
  database.reset();
  e.seen.Clear();
  e.Notify(Stopped() ? VYR_CB_SCAN_STOPPED : VYR_CB_SCAN_FINISHED);
}

DWORD WINAPI PatternScanThread(LPVOID) {
  try {
    RunPatternScan();
  } catch (...) {
    // Out of memory in the middle of a record: the scan ends as stopped.
    try {
      Engine().Notify(VYR_CB_SCAN_STOPPED);
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace

int StartPatternScan() {
  EngineState& e = Engine();
  if (!e.mainDb.loaded) return 0;
  e.userKeyName.clear();
  e.ntFamily = IsNtFamily() ? 1 : 0;
  if (e.ntFamily == 1) e.userKeyName = FindUserKeyName();
  LoadHostsTable();
  CollectStartupTable();

  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, PatternScanThread, nullptr, 0, &id);
  if (!thread) return 0;
  e.scanThread.id = id;
  return CloseHandle(thread) ? 1 : 0;
}

}  // namespace vyr
