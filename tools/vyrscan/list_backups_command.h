// vyrscan list-backups DIR: the backup archives of a backup root, newest
// first. Reads only the folder's listing; loads no engine.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct ListBackupsOptions {
  CommonOptions common;  // --json
  std::string folder;
};

// What an archive's name "%Y%m%d%H%M%S_<threat name>.bak" tells; a second
// archive of the same name and second is "%Y%m%d%H%M%S-2_<threat name>.bak",
// and so on.
struct BackupName {
  std::optional<std::string> timeStamp;  // "YYYY-MM-DDTHH:MM:SS", local time
  int number = 0;                        // 1, 2 ... within its second; 0 without a time stamp
  std::string threatName;                // as made safe for a file name
};

// The name of an archive, its ".bak" ending included. Without a valid time
// stamp prefix the threat name is the whole name before ".bak".
BackupName ParseBackupName(const std::string& fileName);

CLI::App* AddListBackupsCommand(CLI::App& app, ListBackupsOptions& options);
int RunListBackupsCommand(const ListBackupsOptions& options);

}  // namespace vyr::host
