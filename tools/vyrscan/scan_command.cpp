#include "tools/vyrscan/scan_command.h"

#include <iostream>
#include <vector>

#include "tools/vyrscan/host_error.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/progress_line.h"

namespace vyr::host {

namespace {

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

nlohmann::ordered_json ScanJson(const ScanRun& run) {
  nlohmann::ordered_json j;
  j["outcome"] = ScanOutcomeName(run);
  j["items"] = run.items;
  j["elapsed_seconds"] = std::chrono::duration<double>(run.elapsed).count();
  return j;
}

}  // namespace

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "scan", "Pattern scan of the main database; with --process-db also the process scan");
  cmd->add_option("--db", options.mainDb, "Main database")->required();
  cmd->add_option("--process-db", options.processDb,
                  "Process database: also scan the running programs and their modules");
  AddCommonOptions(*cmd, options.common);
  return cmd;
}

int RunScanCommand(const ScanOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  HostSession session(options.common);
  const EngineExports& api = session.api();
  const bool withProcesses = !options.processDb.empty();

  // The process database load resets the engine state, so it comes first,
  // and the main database is then added to it (reset flag 0).
  ScanRun patternRun{ScanKind::kPattern}, processRun{ScanKind::kProcess};
  int sweepCount = 0;
  bool loaded = true;
  if (withProcesses) {
    loaded = session.LoadProcessDatabase(options.processDb);
    // What the process sweep counted: programs plus modules to examine.
    sweepCount = api.DBPatternCount();
  }
  if (loaded) session.LoadMainDatabase(options.mainDb, !withProcesses);
  const int patterns = api.DBPatternCount();
  const int records = api.DBRecodCount();

  if (loaded) {
    // VYR_DBPatternCount also holds the sweep's count, and a header's pattern
    // count is the number of its last record: the records to evaluate are
    // the difference plus one.
    patternRun = session.RunScan(ScanKind::kPattern, patterns - sweepCount + 1);
    if (withProcesses && !patternRun.stopped) {
      processRun = session.RunScan(ScanKind::kProcess, sweepCount);
    }
  }
  const bool stopped = !loaded || patternRun.stopped || processRun.stopped;
  const int checks = api.ScanCount();
  const std::vector<FindingCopy> findings = ScanEvents::Get().TakeFindings();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("scan", stopped ? "stopped" : "finished");
    doc["threats_found"] = !findings.empty();
    doc["databases"] = {{"main", PathOrNull(options.mainDb)},
                        {"process", PathOrNull(options.processDb)}};
    doc["counts"] = {{"patterns", patterns},
                     {"records", records},
                     {"checks", checks},
                     {"findings", findings.size()}};
    doc["scans"] = {{"pattern", ScanJson(patternRun)}};
    if (withProcesses) doc["scans"]["process"] = ScanJson(processRun);
    doc["elapsed_seconds"] = std::chrono::duration<double>(elapsed).count();
    doc["findings"] = nlohmann::ordered_json::array();
    for (const FindingCopy& f : findings) doc["findings"].push_back(FindingJson(f));
    PrintJson(std::cout, doc);
  } else {
    for (const FindingCopy& f : findings) PrintFinding(std::cout, f);
    if (!options.common.quiet) {
      if (!findings.empty()) std::cout << "\n";
      std::cout << "pattern scan " << ScanOutcomeName(patternRun) << ": "
                << Plural(patternRun.items, "record", "records") << " evaluated\n";
      if (withProcesses) {
        std::cout << "process scan " << ScanOutcomeName(processRun) << ": "
                  << Plural(processRun.items, "file", "files") << " examined\n";
      }
      std::cout << Plural(static_cast<int>(findings.size()), "threat", "threats") << " found, "
                << Plural(checks, "check", "checks") << ", " << FormatElapsed(elapsed) << "\n";
    }
    std::cout.flush();
  }
  if (!findings.empty()) return kExitThreats;
  if (stopped) {
    std::cerr << "vyrscan: error: the scan was stopped before it finished\n";
    return kExitError;
  }
  return kExitClean;
}

}  // namespace vyr::host
