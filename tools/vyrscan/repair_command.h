// vyrscan repair: scans as `scan` does (a repair needs the findings of this
// process's scan), backs up and removes the chosen findings, runs the
// all-repair step and, when that leaves a fix script, can register fixer.exe
// to run it at the next start of Windows.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/vyrscan/host_session.h"
#include "tools/vyrscan/ignore_options.h"

namespace vyr::host {

// The RunOnce value that --schedule-fixer writes under HKCU.

struct RepairOptions {
  CommonOptions common;
  std::string mainDb;
  std::string processDb;
  std::string backupRoot;  // empty: no backup
  bool all = false;
  std::vector<std::string> findings;  // --finding N=NAME
  std::vector<std::string> threats;   // --threat NAME
  bool scheduleFixer = false;
  bool dryRun = false;  // show what the repair would do, change nothing
  IgnoreOptions ignore;
};

CLI::App* AddRepairCommand(CLI::App& app, RepairOptions& options);
int RunRepairCommand(const RepairOptions& options);

}  // namespace vyr::host
