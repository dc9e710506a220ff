// vyrscan scan: the pattern scan of a main database and, with a process
// database, the process scan of every running program and loaded module.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/vyrscan/host_session.h"
#include "tools/vyrscan/ignore_options.h"

namespace vyr::host {

struct ScanOptions {
  CommonOptions common;
  std::string mainDb;
  std::string processDb;
  IgnoreOptions ignore;
};

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options);
int RunScanCommand(const ScanOptions& options);

}  // namespace vyr::host
