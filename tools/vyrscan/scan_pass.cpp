/*
 * Loads one or two databases into the engine, runs the pattern scan and, if a process database was
 * given, the process scan, then renders the result as JSON or text. RunScanPass fills a ScanPass
 * in a fixed order, because the engine's counters are cumulative and each step reads what the
 * previous load left there. AddScanPassJson and PrintScanSummary only read that struct, so they
 * can run after a caller has moved findings into its ignored list.
 */
#include "tools/vyrscan/scan_pass.h"

#include <ostream>

#include "tools/vyrscan/output.h"
#include "tools/vyrscan/progress_line.h"

namespace vyr::host {

namespace {

// Elapsed time becomes fractional seconds, so a run of 1500 ms is written as 1.5.
nlohmann::ordered_json ScanJson(const ScanRun& run) {
  nlohmann::ordered_json j;
  j["outcome"] = ScanOutcomeName(run);
  j["items"] = run.items;
  j["elapsed_seconds"] = std::chrono::duration<double>(run.elapsed).count();
  return j;
}

}  // namespace

std::string Plural(int n, const char* one, const char* many) {
  // Only exactly 1 takes the singular; zero gives "0 files".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

ScanPass RunScanPass(HostSession& session, const std::string& mainDb,
                     const std::string& processDb) {
  const EngineExports& api = session.api();
  ScanPass pass;
  pass.mainDb = mainDb;
  pass.processDb = processDb;
  if (session.trustedKey()) pass.trustedKey = session.trustedKey()->path;

  // The process database load resets the engine state, so it comes first,
  // and the main database is then added to it (reset flag 0).
  int sweepCount = 0;
  bool loaded = true;
  if (pass.withProcesses()) {
    loaded = session.LoadProcessDatabase(processDb);
    // back() is the database just loaded, so its version and trust must be copied before the main
    // load.
    pass.processVersion = session.checked().back().version();
    pass.processTrust = session.checked().back().trust();
    // What the process sweep counted: programs plus modules to examine.
    sweepCount = api.DBPatternCount();
  }
  // After a stopped process load the main database is not loaded, and its version and trust keep
  // their defaults.
  if (loaded) {
    session.LoadMainDatabase(mainDb, !pass.withProcesses());
    pass.mainVersion = session.checked().back().version();
    pass.mainTrust = session.checked().back().trust();
  }
  pass.patterns = api.DBPatternCount();
  pass.records = api.DBRecodCount();

  if (loaded) {
    // VYR_DBPatternCount also holds the sweep's count, and a header's pattern
    // count is the number of its last record: the records to evaluate are
    // the difference plus one.
    pass.patternRun = session.RunScan(ScanKind::kPattern, pass.patterns - sweepCount + 1);
    // A stopped pattern scan also skips the process scan; processRun then keeps its initial state,
    // which the reports still print.
    if (pass.withProcesses() && !pass.patternRun.stopped) {
      pass.processRun = session.RunScan(ScanKind::kProcess, sweepCount);
    }
  }
  pass.stopped = !loaded || pass.patternRun.stopped || pass.processRun.stopped;
  pass.checks = api.ScanCount();
  pass.findings = ScanEvents::Get().TakeFindings();
  return pass;
}

void AddScanPassJson(nlohmann::ordered_json& doc, const ScanPass& pass) {
  doc["databases"] = {{"main", PathOrNull(pass.mainDb)}, {"process", PathOrNull(pass.processDb)}};
  doc["database_versions"] = {{"main", VersionJson(pass.mainVersion)},
                              {"process", pass.withProcesses() ? VersionJson(pass.processVersion)
                                                               : nlohmann::ordered_json(nullptr)}};
  doc["trust"] = {{"key", PathOrNull(pass.trustedKey)},
                  {"main", pass.mainTrust},
                  {"process", pass.withProcesses() ? nlohmann::ordered_json(pass.processTrust)
                                                   : nlohmann::ordered_json(nullptr)}};
  doc["counts"] = {{"patterns", pass.patterns},
                   {"records", pass.records},
                   {"checks", pass.checks},
                   {"findings", pass.findings.size()}};
  doc["scans"] = {{"pattern", ScanJson(pass.patternRun)}};
  // Without a process scan this key is absent, unlike the process entries above, which are null.
  if (pass.withProcesses()) doc["scans"]["process"] = ScanJson(pass.processRun);
}

void PrintScanSummary(std::ostream& out, const ScanPass& pass,
                      std::chrono::steady_clock::duration elapsed) {
  // Yields a suffix such as ", signed", or nothing when no key was used.
  const auto trust = [&](const std::string& t) {
    return pass.trustedKey.empty() ? std::string() : ", " + t;
  };
  out << "main database: " << VersionText(pass.mainVersion) << trust(pass.mainTrust) << "\n";
  if (pass.withProcesses()) {
    out << "process database: " << VersionText(pass.processVersion) << trust(pass.processTrust)
        << "\n";
  }
  out << "pattern scan " << ScanOutcomeName(pass.patternRun) << ": "
      << Plural(pass.patternRun.items, "record", "records") << " evaluated\n";
  if (pass.withProcesses()) {
    out << "process scan " << ScanOutcomeName(pass.processRun) << ": "
        << Plural(pass.processRun.items, "file", "files") << " examined\n";
  }
  out << Plural(static_cast<int>(pass.findings.size()), "threat", "threats") << " found, ";
  if (!pass.ignored.empty()) out << pass.ignored.size() << " ignored, ";
  out << Plural(pass.checks, "check", "checks") << ", " << FormatElapsed(elapsed) << "\n";
}

}  // namespace vyr::host
