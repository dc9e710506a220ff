// One scan as the window runs it on the engine worker: the process database
// (when there is one), the main database, the pattern scan and then the
// process scan. Every failure becomes a message that names the problem and
// what to do; nothing is thrown out of Run.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "tools/host/database_trust.h"
#include "tools/host/engine_library.h"

namespace vyr::gui {

struct ScanRequest {
  std::string mainDb;
  std::string processDb;  // empty: no process scan
  std::string signature;
  host::TrustOptions trust;
  // The checked copies the engine reads (database_trust.h): replaced by a
  // scan's once its databases are loaded, kept by the window until the next.
  std::vector<host::CheckedDatabase>* databases = nullptr;
};

struct ScanTotals {
  std::atomic<int> kind{0};  // host::ScanKind of the running scan, as int
  std::atomic<int> records{0};
  std::atomic<int> files{0};
};

struct ScanResult {
  bool stopped = false;  // the user's stop ended it
  std::string error;     // UTF-8 message; empty when the scan ran
  std::string warning;   // UTF-8: an unsigned database allowed, an older version than before
  int checks = 0;
};

// Runs on the worker thread; posts progressMessage to window every 100 ms
// while a scan runs.
ScanResult RunScan(const host::EngineExports& api, const ScanRequest& request, ScanTotals& totals,
                   HWND window, UINT progressMessage);

}  // namespace vyr::gui
