/*
 * Adds the "file" subcommand and runs it. The databases are loaded first; then each distinct path
 * is checked for existence and type and handed to the engine, leaving a row in results and, on a
 * match, a copied entry in findings. Output is built from those two lists once the loop is over,
 * as JSON or as text, and the exit code is chosen last.
 */
#include "tools/vyrscan/file_command.h"

#include <windows.h>

#include <iostream>
#include <set>

#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"

namespace vyr::host {

namespace {

// ASCII folding, as the engine's duplicate check folds paths.
std::string Lower(std::string text) {
  // Bytes outside A-Z stay as they are, so names that differ only in the case of other letters
  // count as different. The result serves as a comparison key only; the engine gets the unfolded
  // path.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// The status goes into the JSON as it stands, and the text output compares it with "clean", so a
// renamed status changes both.
struct FileResult {
  std::string path;
  std::string status;  // "threat", "clean", "missing", "folder"
};

}  // namespace

CLI::App* AddFileCommand(CLI::App& app, FileOptions& options) {
  CLI::App* cmd = app.add_subcommand("file", "Look files up in the process database");
  cmd->add_option("PATH", options.paths, "Files to check")->required();
  cmd->add_option("--process-db", options.processDb, "Process database")->required();
  cmd->add_option("--db", options.mainDb,
                  "Main database (only loaded, not scanned; default: none)");
  AddCommonOptions(*cmd, options.common);
  return cmd;
}

int RunFileCommand(const FileOptions& options) {
  HostSession session(options.common);
  const EngineExports& api = session.api();
  // This comes before the main database because it resets the engine state, which would otherwise
  // undo the loaded mark set below.
  if (!session.LoadProcessDatabase(options.processDb)) {
    throw HostError("stopped while the process database was loading");
  }
  // VYR_FileScan answers only with a main database loaded.
  if (options.mainDb.empty()) {
    session.MarkMainDatabaseLoaded();
  } else {
    session.LoadMainDatabase(options.mainDb, false);
  }

  std::vector<FileResult> results;
  std::vector<FindingCopy> findings;
  std::set<std::string> asked;  // the engine reports a path once per state
  bool unchecked = false;       // a path that is missing or a folder
  for (const std::string& given : options.paths) {
    // Leaves the loop instead of throwing, so that what was found so far is still printed; paths
    // not reached get no row.
    if (ScanEvents::Get().Interrupted()) break;
    // The absolute form, so that the reference sweep can match registry
    // entries that name the file.
    const std::string path = FullPath(given);
    // With C:\A.exe and c:\a.EXE the second folds to a key already in the set and is skipped
    // without a row.
    if (!asked.insert(Lower(path)).second) continue;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the folder test as well, so it is
    // ruled out first.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      std::cerr << "vyrscan: error: no such file: \"" << given << "\"\n";
      results.push_back({path, "missing"});
      unchecked = true;
      continue;
    }
    // The engine would hash nothing and answer "clean" for a folder.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::cerr << "vyrscan: error: a folder, not a file: \"" << given << "\"\n";
      results.push_back({path, "folder"});
      unchecked = true;
      continue;
    }
    const FindingReport* report = api.FileScan(path.c_str());
    if (!report) {
      results.push_back({path, "clean"});
      continue;
    }
    FindingCopy copy = CopyReport(*report, Source::kFile);  // valid until the next call
    copy.actions = ScanEvents::Get().TakeActions(copy.index);
    copy.path = path;
    findings.push_back(std::move(copy));
    results.push_back({path, "threat"});
  }
  // Read once, so that the JSON outcome and the exit code agree even if Ctrl+C arrives during the
  // output.
  const bool stopped = ScanEvents::Get().Interrupted();

  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("file", stopped ? "stopped" : "finished");
    doc["threats_found"] = !findings.empty();
    doc["databases"] = {{"main", PathOrNull(options.mainDb)},
                        {"process", PathOrNull(options.processDb)}};
    doc["database_versions"] = {
        {"main", options.mainDb.empty() ? nlohmann::ordered_json(nullptr)
                                        : VersionJson(ReadDatabaseVersion(options.mainDb))},
        {"process", VersionJson(ReadDatabaseVersion(options.processDb))}};
    doc["counts"] = {{"patterns", api.DBPatternCount()},
                     {"records", api.DBRecodCount()},
                     {"checks", api.ScanCount()},
                     {"findings", findings.size()}};
    doc["files"] = nlohmann::ordered_json::array();
    for (const FileResult& r : results) {
      doc["files"].push_back({{"path", ToUtf8(r.path)}, {"status", r.status}});
    }
    doc["findings"] = nlohmann::ordered_json::array();
    for (const FindingCopy& f : findings) doc["findings"].push_back(FindingJson(f));
    PrintJson(std::cout, doc);
  } else {
    for (const FindingCopy& f : findings) PrintFinding(std::cout, f);
    if (!options.common.quiet) {
      for (const FileResult& r : results) {
        if (r.status == "clean") std::cout << "clean     " << r.path << "\n";
      }
      // The total counts missing paths and folders too: one threat and one missing path give "1 of
      // 2 files".
      std::cout << findings.size() << " of " << results.size()
                << (results.size() == 1 ? " file" : " files") << " found in the process database\n";
    }
    std::cout.flush();
  }
  // The order sets the precedence: a path that could not be checked outranks a finding, and a
  // finding outranks a stop.
  if (unchecked) return kExitError;
  if (!findings.empty()) return kExitThreats;
  if (stopped) {
    std::cerr << "vyrscan: error: stopped before every file was checked\n";
    return kExitError;
  }
  return kExitClean;
}

}  // namespace vyr::host
