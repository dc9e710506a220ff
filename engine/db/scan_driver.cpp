#include "engine/db/scan_driver.h"

#include "common/win/system_family.h"
#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "engine/db/loaders.h"
#include "engine/db/workers.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/evaluate_record.h"
#include "engine/probes/hosts_table.h"
#include "engine/probes/probe_index.h"
#include "engine/probes/startup_table.h"
#include "engine/system/user_key.h"

namespace vyr {

namespace {

bool Stopped() {
  return Engine().stopRequested.load(std::memory_order_relaxed) != 0;
}

constexpr PassEnd kFinished{VYR_CB_SCAN_FINISHED, ""};
constexpr PassEnd kStopped{VYR_CB_SCAN_STOPPED, ""};

// The records of the main database, each evaluated. A scan that cannot open
// its database or its temporary file, or whose stream is damaged, also ends
// with code 2, with a text that names the cause: a host waiting for the end
// is never left waiting, and a damaged database never passes for a clean
// machine.
PassEnd StreamRecords() {
  EngineState& e = Engine();
  const LocationCacheScope folders;
  const probes::ProbeIndexScope absentNames;
  if (Stopped()) return kStopped;
  const std::string tempPath = StreamTempPath(".tmp");
  db::DeleteFileIfExists(tempPath);
  db::File database = db::OpenDatabase(e.mainDb.path);
  if (!database) return {VYR_CB_SCAN_STOPPED, VYR_SCAN_END_FILE_ERROR};
  const db::RecordIndex index(e.mainDb.indexText);
  db::StreamRequest request;
  request.streamOffset = e.mainDb.streamOffset;
  request.index = &index;
  request.recordLimit = e.mainPatternCount;
  request.tempPath = tempPath;
  request.stop = &e.stopRequested;
  request.checkStopInLoops = true;
  bool evaluated = false;
  const db::StreamOutcome outcome =
      db::ReadRecordStream(database.get(), request, [&](const std::string& record) {
        evaluated = true;
        EvaluateRecord(record);
      });
  database.reset();
  // A temporary file that could not be created let nothing run: what earlier
  // scans saw stays seen.
  if (evaluated || outcome != db::StreamOutcome::kFileError) e.seen.Clear();
  if (Stopped()) return kStopped;
  switch (outcome) {
    case db::StreamOutcome::kComplete:
      return kFinished;
    case db::StreamOutcome::kStopped:
      return kStopped;
    case db::StreamOutcome::kDamaged:
      return {VYR_CB_SCAN_STOPPED, VYR_SCAN_END_DAMAGED};
    case db::StreamOutcome::kFileError:
      break;
  }
  return {VYR_CB_SCAN_STOPPED, VYR_SCAN_END_FILE_ERROR};
}

PassEnd RunPatternScan() noexcept {
  try {
    return StreamRecords();
  } catch (...) {
    // Out of memory in the middle of a record: the temporary file is gone
    // already; the next scan must not inherit what this one saw.
    Engine().seen.Clear();
    return {VYR_CB_SCAN_STOPPED, VYR_SCAN_END_FAILED};
  }
}

}  // namespace

bool StartPatternScan() {
  EngineState& e = Engine();
  if (!e.mainDb.loaded) return false;
  e.userKeyName.clear();
  e.ntFamily = win::IsNtFamily() ? 1 : 0;
  if (e.ntFamily == 1) e.userKeyName = FindUserKeyName();
  LoadHostsTable();
  CollectStartupTable();

  return StartWorker(RunPatternScan, e.scanThread);
}

}  // namespace vyr
