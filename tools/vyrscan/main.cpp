// vyrscan: a console host for Engine.dll. It loads the engine at run time,
// drives it in the engine's calling order and shows what it finds, as text or
// as one JSON document. Exit codes: 0 nothing found, 1 threats found, 2 an
// error (with its message on standard error); for restore, 0 all back, 1 a
// part, 2 nothing.
//
// Each command lives in a file of its own (scan_command.cpp, file_command.cpp,
// repair_command.cpp, restore_command.cpp, list_backups_command.cpp);
// a new one adds its options struct, its Add...Command and Run...Command, and
// one line each below.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"
#include "tools/host/ignore_list.h"
#include "tools/vyrscan/file_command.h"
#include "tools/vyrscan/ignore_command.h"
#include "tools/vyrscan/list_backups_command.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/repair_command.h"
#include "tools/vyrscan/report_file.h"
#include "tools/vyrscan/restore_command.h"
#include "tools/vyrscan/scan_command.h"
#include "vyr/version.h"

namespace {

using namespace vyr::host;

int Fail(const std::string& command, const CommonOptions& options, const std::string& message) {
  std::cerr << "vyrscan: error: " << message << "\n";
  if (options.json) {
    nlohmann::ordered_json doc = DocumentHead(command, "error");
    doc["error"] = ToUtf8(message);
    PrintJson(std::cout, doc);
  }
  return kExitError;
}

// The ignore list a scan or repair reads: the user's unless one is named
// or none.
std::string ListInUse(const IgnoreOptions& options) {
  return options.off ? std::string() : options.path.value_or(IgnoreList::DefaultPath());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vyrscan: scans this machine with Engine.dll and its signature databases",
               "vyrscan"};
  app.set_version_flag("--version", std::string("vyrscan ") + VYR_VERSION_TEXT);
  app.require_subcommand(1);

  ScanOptions scan;
  FileOptions file;
  RepairOptions repair;
  RestoreOptions restore;
  ListBackupsOptions listBackups;
  IgnoreCommandOptions ignore;
  CLI::App* scanCmd = AddScanCommand(app, scan);
  CLI::App* fileCmd = AddFileCommand(app, file);
  CLI::App* repairCmd = AddRepairCommand(app, repair);
  CLI::App* restoreCmd = AddRestoreCommand(app, restore);
  CLI::App* listBackupsCmd = AddListBackupsCommand(app, listBackups);
  const IgnoreCommands ignoreCmds = AddIgnoreCommand(app, ignore);
  ListBackupsOptions backups;
  const BackupsCommands backupsCmds = AddBackupsCommand(app, backups);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and friends end with 0; every usage error is an error (2).
    const int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? kExitClean : kExitError;
  }

  // The command, its common options, and the files it reads (which a
  // --report file must not replace).
  std::string command = "scan";
  const CommonOptions* common = &scan.common;
  std::vector<std::string> inputs = {scan.mainDb, scan.processDb, ListInUse(scan.ignore)};
  if (*fileCmd) {
    command = "file";
    common = &file.common;
    inputs = {file.mainDb, file.processDb};
    inputs.insert(inputs.end(), file.paths.begin(), file.paths.end());
  } else if (*repairCmd) {
    command = "repair";
    common = &repair.common;
    inputs = {repair.mainDb, repair.processDb, ListInUse(repair.ignore)};
  } else if (*restoreCmd) {
    command = "restore";
    common = &restore.common;
    inputs = {restore.archive};
  } else if (*listBackupsCmd) {
    command = "list-backups";
    common = &listBackups.common;
    inputs = {};
  } else if (*backupsCmds.backups) {
    command = *backupsCmds.list   ? "backups list"
              : *backupsCmds.show ? "backups show"
                                  : "backups delete";
    common = &backups.common;
    inputs = {};
  } else if (*ignoreCmds.ignore) {
    command = *ignoreCmds.add ? "ignore add" : *ignoreCmds.list ? "ignore list" : "ignore remove";
    common = &ignore.common;
    inputs = {ignore.mainDb, ignore.processDb,
              ignore.listPath.empty() ? IgnoreList::DefaultPath() : ignore.listPath};
  }
  inputs.push_back(common->enginePath.empty() ? DefaultEnginePath() : common->enginePath);
  std::optional<ReportFile> report;
  try {
    if (!common->report.empty()) report.emplace(common->report, common->json, inputs);
    if (*scanCmd) return RunScanCommand(scan);
    if (*fileCmd) return RunFileCommand(file);
    if (*repairCmd) return RunRepairCommand(repair);
    if (*restoreCmd) return RunRestoreCommand(restore);
    if (*listBackupsCmd) return RunListBackupsCommand(listBackups);
    if (*ignoreCmds.ignore) return RunIgnoreCommand(ignoreCmds, ignore);
    if (*backupsCmds.backups) return RunBackupsCommand(backupsCmds, backups);
  } catch (const HostError& e) {
    return Fail(command, *common, e.what());
  } catch (const std::exception& e) {
    return Fail(command, *common, e.what());
  }
  return kExitError;
}
