// What every vyrscan command shares: its common options, and a session with
// the engine that keeps to the calling order (callback first, process
// database before the main database, one scan at a time, release last).
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/database_trust.h"
#include "tools/host/engine_library.h"
#include "tools/host/scan_events.h"

namespace vyr::host {

// The name the engine knows this host by: it names the temporary files
// (vyrscan.tmp, vyrscan.tmp2 in the temporary folder) and the fix script,
// and keeps vyrscan.exe itself out of the process sweep.
inline constexpr const char* kHostName = "vyrscan";

struct CommonOptions {
  std::string enginePath;  // empty: Engine.dll beside vyrscan.exe
  std::string signature;   // empty: any database signature is accepted
  bool json = false;
  bool quiet = false;
  std::string report;  // --report FILE: the output goes there as well
  TrustOptions trust;  // --trusted-key, --allow-unsigned, --strict
};

void AddCommonOptions(CLI::App& command, CommonOptions& options);

// The outcome of one scan run through HostSession::RunScan.
struct ScanRun {
  ScanKind kind = ScanKind::kNone;
  bool ran = false;      // the scan was started
  bool stopped = false;  // it ended by a stop request
  int items = 0;         // records announced / files examined
  std::chrono::steady_clock::duration elapsed{};
};

const char* ScanOutcomeName(const ScanRun& run);

class HostSession {
 public:
  // Loads Engine.dll, registers the callback and the Ctrl+C handler.
  explicit HostSession(const CommonOptions& options);
  ~HostSession();

  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  const EngineExports& api() const { return engine_->api(); }
  const CommonOptions& options() const { return options_; }

  // VYR_ProcessLoadDB (which also resets the engine state). False when a
  // stop request ended it; HostError when the file is missing, cannot be
  // opened, is damaged, or its signature does not match. With a trusted key
  // the database is checked first (CheckDatabase), and its checked copy is
  // what the engine reads.
  bool LoadProcessDatabase(const std::string& path);

  // VYR_LoadDB with the given reset flag; HostError on 2 (missing, cannot
  // be opened, damaged header or index) and 6. Checked as above.
  void LoadMainDatabase(const std::string& path, bool reset);

  // The databases as they were checked, in the order of loading; their
  // copies live as long as the session.
  const std::vector<CheckedDatabase>& checked() const { return checked_; }
  const std::optional<TrustedKey>& trustedKey() const { return key_; }

  // VYR_LoadDB with a non-empty mode text: marks a main database as loaded
  // without reading one. VYR_FileScan needs that flag, and nothing else of
  // the main database.
  void MarkMainDatabaseLoaded();

  // Starts the pattern or the process scan and waits for its finishing
  // callback, drawing the progress line (total: the items expected, for
  // display). HostError when the engine refuses to start it, or when a
  // scan ends unasked: a damaged main database ("damaged database"), a
  // database or temporary file the engine could not use, or no memory.
  ScanRun RunScan(ScanKind kind, int total);

 private:
  const CheckedDatabase& Check(const std::string& path, const char* what);

  CommonOptions options_;
  std::optional<TrustedKey> key_;
  // Before the engine: destroyed after it, so that no copy goes while the
  // engine may still read it.
  std::vector<CheckedDatabase> checked_;
  std::unique_ptr<EngineLibrary> engine_;
  std::string mainDbPath_;  // for the messages of the pattern scan
};

}  // namespace vyr::host
