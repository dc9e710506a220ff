// The scan that `scan` and `repair` share: the databases loaded in the
// engine's order, the pattern scan and, with a process database, the process
// scan, and the findings they reported.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/host/database_version.h"
#include "tools/host/findings.h"
#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct ScanPass {
  std::string mainDb;
  std::string processDb;  // empty: no process scan
  DatabaseVersion mainVersion;
  DatabaseVersion processVersion;
  std::string trustedKey;  // the key file the databases were checked against; empty: none
  std::string mainTrust = "not checked";  // "signed", "unsigned" (allowed) or "not checked"
  std::string processTrust = "not checked";
  ScanRun patternRun{ScanKind::kPattern};
  ScanRun processRun{ScanKind::kProcess};
  bool stopped = false;  // Ctrl+C ended a load or a scan early
  int patterns = 0;
  int records = 0;
  int checks = 0;
  std::vector<FindingCopy> findings;  // what the ignore list leaves, once TakeIgnored ran
  std::vector<FindingCopy> ignored;   // what it holds back

  bool withProcesses() const { return !processDb.empty(); }
};

// Loads the databases and runs the scans; HostError as HostSession reports.
ScanPass RunScanPass(HostSession& session, const std::string& mainDb, const std::string& processDb);

// Adds "databases", "database_versions", "trust", "counts" and "scans" to a document.
void AddScanPassJson(nlohmann::ordered_json& doc, const ScanPass& pass);

// The summary lines of the text output (outcome of each scan, totals).
void PrintScanSummary(std::ostream& out, const ScanPass& pass,
                      std::chrono::steady_clock::duration elapsed);

std::string Plural(int n, const char* one, const char* many);

}  // namespace vyr::host
