// vyrscan list-backups DIR: the backup archives of a backup root, newest
// first (tools/host/backups.h). Loads no engine.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct ListBackupsOptions {
  CommonOptions common;  // --json
  std::string folder;
};

CLI::App* AddListBackupsCommand(CLI::App& app, ListBackupsOptions& options);
int RunListBackupsCommand(const ListBackupsOptions& options);

}  // namespace vyr::host
