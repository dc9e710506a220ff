// vyrscan file PATH...: looks each file up in the process database
// (VYR_FileScan), on the host's own thread.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct FileOptions {
  CommonOptions common;
  std::vector<std::string> paths;
  std::string processDb;
  std::string mainDb;
};

CLI::App* AddFileCommand(CLI::App& app, FileOptions& options);
int RunFileCommand(const FileOptions& options);

}  // namespace vyr::host
