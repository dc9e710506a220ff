#include "engine/db/process_scan.h"

#include "common/text.h"
#include "engine/db/file_digests.h"
#include "engine/db/workers.h"
#include "engine/model/item_action.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/probes/file_md5.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/process_sweep.h"
#include "engine/probes/reference_sweep.h"
#include "engine/probes/startup_table.h"

namespace vyr {

namespace {

bool ProcessStopped() {
  return Engine().processStopRequested.load(std::memory_order_relaxed) != 0;
}

// Steps shared by the process scan and VYR_FileScan: the report of a new
// Finding for the file, or null when its digest is unknown or it was seen.
// `digests` holds what the process-scan pass already hashed; VYR_FileScan
// checks one file and reads it (null). `name` is what the evidence calls
// the file: a file of the other view is shown, seen and swept for
// references as that view names it (probe_views.h), and hashed and removed where
// `path` reaches it.
FindingReport* CheckFile(const std::string& path, FileDigests* digests, const RecordedName& name) {
  EngineState& e = Engine();
  e.evidenceCounter = 0;
  const std::string digest = digests ? digests->Md5Of(path) : ToLower(FileMd5Hex(path));
  const auto hit = e.digestMap.find(digest);
  if (digest.empty() || hit == e.digestMap.end()) return nullptr;
  const bool otherView = name.view != Wow64View::kNone;
  const std::string shown = otherView ? probes::Shown(ToLower(name.path), name.view) : path;
  if (e.seen.SeenBefore(kSeenFile, shown)) return nullptr;

  std::unique_ptr<Finding> finding = NewFinding(hit->second);
  auto item = std::make_unique<FileItem>();
  item->owner = finding->Owner();
  item->kind = kFileOfThreat;
  item->path = path;
  finding->fileItems.push_back(std::move(item));
  e.referenceText.clear();
  if (otherView) {
    const probes::ViewScope view(name.view);
    SweepReferences(*finding, name.path);
  } else {
    SweepReferences(*finding, path);
  }

  const std::string threat = finding->threatName;
  const Finding& kept = *finding;
  const int32_t index = AppendFinding(std::move(finding));
  AnnounceActions(index, kept);
  ++e.evidenceCounter;
  return e.report.Fill(index, threat, ToLower(shown) + "\r\n", e.referenceText, e.evidenceCounter);
}

void ExamineWith(const std::string& path, FileDigests* digests, const RecordedName& name) {
  if (FindingReport* report = CheckFile(path, digests, name)) {
    Engine().Notify(VYR_CB_PROCESS_FINDING, reinterpret_cast<const char*>(report));
  }
}

// A recorded file: announced with the path that reaches it.
void Examine(const std::string& path, FileDigests& digests) {
  EngineState& e = Engine();
  e.scanCounter.fetch_add(1, std::memory_order_relaxed);
  e.Notify(VYR_CB_PROCESS_FILE, path.c_str());
  ExamineWith(path, &digests, NameOfRecorded(path));
}

constexpr PassEnd kStopped{VYR_CB_PROCESS_STOPPED, ""};

PassEnd ExamineRecorded() {
  EngineState& e = Engine();
  const LocationCacheScope folders;
  FileDigests digests;  // this pass only: a later pass reads every file anew
  if (ProcessStopped()) return kStopped;
  if (e.explorerRecord) {
    for (const std::string& module : e.explorerRecord->modules) {
      if (ProcessStopped()) break;
      Examine(module, digests);
    }
  }
  for (const ProcessRecord& record : e.processRecords) {
    if (ProcessStopped()) return kStopped;
    Examine(record.imagePath, digests);
    for (const std::string& module : record.modules) {
      if (ProcessStopped()) break;
      Examine(module, digests);
    }
  }
  return ProcessStopped() ? kStopped : PassEnd{VYR_CB_PROCESS_FINISHED, ""};
}

// Catches everything, since an exception that left a noexcept function would end the host's
// process.
PassEnd RunProcessScan() noexcept {
  try {
    return ExamineRecorded();
  } catch (...) {
    // Out of memory in the middle of a file: the scan ends as stopped.
    return {VYR_CB_PROCESS_STOPPED, VYR_SCAN_END_FAILED};
  }
}

}  // namespace

void ExamineFile(const std::string& path) {
  ExamineWith(path, nullptr, {path});
}

FindingReport* ScanOneFile(const std::string& path) {
  const EngineState& e = Engine();
  if (!e.mainDb.loaded || e.digestMap.empty()) return nullptr;
  return CheckFile(path, nullptr, {path});
}

bool StartProcessScan() {
  EngineState& e = Engine();
  CollectStartupTable();
  return StartWorker(RunProcessScan, e.processThread);
}

}  // namespace vyr
