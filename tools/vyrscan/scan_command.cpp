/*
 * Runs the scan passes, sets the ignored findings apart and reports the rest as text or JSON. The
 * ScanPass from RunScanPass carries the result through RunScanCommand: TakeIgnored divides its
 * findings, the output is built from both lists, and the exit code follows from what remains.
 */
#include "tools/vyrscan/scan_command.h"

#include <iostream>

#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"

namespace vyr::host {

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "scan", "Pattern scan of the main database; with --process-db also the process scan");
  cmd->add_option("--db", options.mainDb, "Main database")->required();
  cmd->add_option("--process-db", options.processDb,
                  "Process database: also scan the running programs and their modules");
  AddIgnoreOptions(*cmd, options.ignore);
  AddCommonOptions(*cmd, options.common);
  return cmd;
}

int RunScanCommand(const ScanOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const IgnoreUse ignore = LoadIgnoreUse(options.ignore);
  HostSession session(options.common);
  ScanPass pass = RunScanPass(session, options.mainDb, options.processDb);
  // Comes before threats_found and the exit code are worked out, so a finished scan whose findings
  // are all ignored ends with kExitClean.
  pass.ignored = TakeIgnored(ignore, pass.findings);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  if (options.common.json) {
    // A stopped scan still gets a full document with the findings made so far; the outcome field
    // marks it as incomplete.
    nlohmann::ordered_json doc = DocumentHead("scan", pass.stopped ? "stopped" : "finished");
    doc["threats_found"] = !pass.findings.empty();
    AddScanPassJson(doc, pass);
    doc["elapsed_seconds"] = std::chrono::duration<double>(elapsed).count();
    doc["findings"] = nlohmann::ordered_json::array();
    for (const FindingCopy& f : pass.findings) doc["findings"].push_back(FindingJson(f));
    AddIgnoreJson(doc, ignore, pass.ignored);
    PrintJson(std::cout, doc);
  } else {
    for (const FindingCopy& f : pass.findings) PrintFinding(std::cout, f);
    PrintIgnored(std::cout, ignore, pass.ignored);
    if (!options.common.quiet) {
      if (!pass.findings.empty() || !pass.ignored.empty()) std::cout << "\n";
      PrintScanSummary(std::cout, pass, elapsed);
    }
    std::cout.flush();
  }
  // Findings outrank the stop: interrupted after one threat, the scan returns kExitThreats, and
  // interrupted with none it returns kExitError, as an unfinished scan cannot count as clean.
  if (!pass.findings.empty()) return kExitThreats;
  if (pass.stopped) {
    std::cerr << "vyrscan: error: the scan was stopped before it finished\n";
    return kExitError;
  }
  return kExitClean;
}

}  // namespace vyr::host
