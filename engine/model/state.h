// Engine-wide state: everything the exports, the scan threads, the probes and
// the repair share. One loaded copy of the library serves one host, so there
// is exactly one EngineState, reached through Engine().
//
// The exports take turns (api/exports.cpp), but the scan threads run beside
// them unlocked: the host keeps to the calling order (no call but
// VYR_ScanCount and VYR_ScanStop while a scan thread runs; VYR_Release and the
// state reset stop it and wait for its end). The values that are read and
// written across threads during a scan are atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/model/findings.h"
#include "engine/model/probe_index.h"
#include "engine/model/report.h"
#include "engine/model/seen_sets.h"
#include "engine/system/location.h"
#include "vyr/engine.h"

namespace vyr {

struct MainDatabase {
  std::string path;
  std::string indexText;      // plain index: record lengths separated by ","
  uint32_t streamOffset = 0;  // offset of the zlib stream in the file
  int32_t loaded = 0;
};

// One line of the hosts file, as the pattern scan loads it.
struct HostsEntry {
  int32_t removed = 0;   // set by the repair once it took any of the names out
  std::string address;   // first word, lower-case
  std::string hostText;  // the host names run together, lower-case (no comment)
  std::string key;       // address + hostText
  // The host names (the words before a "#"), lower-case, in line order; run
  // together they begin hostText. A hosts FileItem names those it is about.
  std::vector<std::string> names;
  // The names the repair took out: they stay out of later rewrites too.
  std::vector<std::string> removedNames;
};

// One string value under the startup keys, as collected before a scan.
struct StartupEntry {
  uint32_t root = 0;  // predefined root key handle value
  std::string keyPath;
  std::string valueName;
  std::string dataText;  // exactly as read
  Wow64View view = Wow64View::kNone;
};

// One running process as the running-process sweep recorded it.
struct ProcessRecord {
  int32_t terminated = 0;  // set by the repair when it stopped the process
  uint32_t processId = 0;
  // When it started, read by the sweep (0: the system did not tell): once the
  // process ends, its id may name another one.
  uint64_t startTime = 0;
  std::string imagePath;             // long form
  std::vector<std::string> modules;  // lower-cased long paths
};

// Work the repair left pending for VYR_AllRepair. Non-owning: the items
// belong to their Findings, and the lists never outlive them.
struct PendingRepairLists {
  std::list<FolderItem*> folders;
  std::list<FileItem*> files;  // executables at the head
  std::list<RegistryItem*> registry;
};

struct ThreadIdentity {
  uint32_t id = 0;
};

// A scan thread the engine may still have to wait for: VYR_Release and the
// state reset stop it and wait for its end before they free what it uses.
// The handle's owner comes from the platform code (it closes the handle).
struct WorkerThread {
  uint32_t id = 0;
  std::shared_ptr<void> handle;
};

struct EngineState {
  // Host registration.
  EngineCallback callback = nullptr;
  std::string hostName;  // lower-case; names temporary files and the fix script

  // Databases.
  MainDatabase mainDb;
  int32_t mainPatternCount = 0;
  int32_t recordCount = 0;
  int32_t processPatternCount = 0;
  std::unordered_map<std::string, std::string> digestMap;  // lower-case MD5 -> threat

  // Findings model.
  std::vector<std::unique_ptr<Finding>> findings;
  int32_t nextSerial = 1;  // 0 never names a Finding
  ReportBlock report;
  int32_t evidenceCounter = 0;
  std::atomic<int32_t> scanCounter{0};
  SeenSets seen;

  // Stop flags: written by the host's thread, polled by the scan threads.
  std::atomic<int32_t> stopRequested{0};
  std::atomic<int32_t> processStopRequested{0};

  // System facts found before a scan.
  int32_t ntFamily = 0;
  std::string userKeyName;
  LocationResolver locations;  // the well-known folders (model/locations.h)

  // Result of the running-process sweep.
  std::vector<ProcessRecord> processRecords;
  std::optional<ProcessRecord> explorerRecord;
  std::string moduleEndings;  // ".dll|.exe|...": last four characters of every recorded path
  // A process-scan pass hashes each file once and answers its other records
  // from that digest (db/file_digests.h); off, every record reads its file
  // (the benchmarks and the differential test compare both ways).
  bool digestCacheEnabled = true;
  // Files the process scans have read to hash them, since the library was
  // loaded: what the digest cache saves shows here.
  std::atomic<int32_t> processFilesHashed{0};

  // Tables built before a scan.
  std::vector<HostsEntry> hostsTable;
  std::vector<StartupEntry> startupTable;

  // Texts the probes build while one record or file is examined.
  std::string referenceText;  // registry entries found pointing at confirmed files
  std::string runTargetText;  // program started by a matched Run value
  // The view of 64-bit Windows the probes look in (probes/probe_views.h).
  Wow64View probeView = Wow64View::kNone;
  // The place whose look the other view's pass repeats (probes/evidence.h).
  std::string repeatedPlace;
  // What the current scan pass knows of absent names (probes/probe_index.h);
  // null outside a pass, and always when probeIndexEnabled is off (the
  // benchmarks and the differential test compare both ways).
  std::unique_ptr<ProbeIndex> probeIndex;
  bool probeIndexEnabled = true;

  std::unique_ptr<PendingRepairLists> pendingRepairs;

  ThreadIdentity scanThread;
  ThreadIdentity processThread;
  std::vector<WorkerThread> workers;  // started and not yet waited for

  // Buffer behind the text VYR_GetSKipData returns; valid until its next call.
  std::string skipData;

  // Sends one callback; a host that registered none hears nothing.
  void Notify(int code, const char* text = "") const {
    if (callback) callback(code, text ? text : "");
  }
};

EngineState& Engine();

// Adds to one of the engine's 32-bit counts, saturating instead of wrapping:
// header counts are read from files, and repeated loads add them up.
inline void AddToCount(int32_t& count, int64_t amount) {
  const int64_t sum = int64_t{count} + amount;
  count = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// Empties a container and gives its memory back: clear() keeps a hash
// table's buckets and a vector's capacity.
template <class Container>
void FreeAll(Container& container) {
  Container().swap(container);
}

// Frees everything the state holds, on an explicit unload of the library
// (no thread can be inside the engine then). Engine() must not be called
// afterwards. At process exit nothing is freed: the other threads were cut
// off wherever they were, and the memory goes with the process.
void DestroyEngine();

// Creates a Finding with the next serial number; the caller appends it to
// `findings` (AppendFinding) or drops it.
std::unique_ptr<Finding> NewFinding(std::string_view threatName);

// Appends and returns its index (the size of `findings` before the append).
int32_t AppendFinding(std::unique_ptr<Finding> finding);

// The Finding that an item's owner text names, or null.
Finding* FindingByOwner(std::string_view owner);

// Frees the scan results and tables (VYR_Release).
void ReleaseState();

// VYR_Release plus counters, thread identities, stop flags and the report.
void ResetState();

}  // namespace vyr
