// vyrscan list-backups DIR (also `backups list DIR`): the backup archives of
// a backup root, newest first (tools/host/backups.h); `backups show DIR
// FILE` lists what one of them holds, `backups delete DIR FILE` deletes it.
// Load no engine.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct ListBackupsOptions {
  CommonOptions common;  // --json
  std::string folder;
  std::string file;  // backups show, backups delete
};

struct BackupsCommands {
  CLI::App* backups = nullptr;
  CLI::App* list = nullptr;
  CLI::App* show = nullptr;
  CLI::App* remove = nullptr;
};

CLI::App* AddListBackupsCommand(CLI::App& app, ListBackupsOptions& options);
int RunListBackupsCommand(const ListBackupsOptions& options);
BackupsCommands AddBackupsCommand(CLI::App& app, ListBackupsOptions& options);
int RunBackupsCommand(const BackupsCommands& commands, const ListBackupsOptions& options);

}  // namespace vyr::host
