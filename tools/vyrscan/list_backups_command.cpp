#include "tools/vyrscan/list_backups_command.h"

#include <iostream>
#include <optional>
#include <vector>

#include "tools/host/backups.h"
#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"

namespace vyr::host {

namespace {

std::string TimeText(const std::optional<std::string>& stamp) {
  if (!stamp) return "(no time stamp)     ";
  std::string text = *stamp;
  text[10] = ' ';
  return text;
}

}  // namespace

BackupsCommands AddBackupsCommand(CLI::App& app, ListBackupsOptions& options) {
  BackupsCommands c;
  c.backups = app.add_subcommand("backups", "The backup archives of a backup root: list, delete");
  c.backups->require_subcommand(1);
  c.list = c.backups->add_subcommand("list", "List them, newest first (as list-backups)");
  c.remove = c.backups->add_subcommand("delete", "Delete one archive (its restore is then gone)");
  for (CLI::App* sub : {c.list, c.remove}) {
    sub->add_option("DIR", options.folder, "Backup root (the --backup-root of the repairs)")
        ->required();
  }
  c.remove->add_option("FILE", options.file, "The archive's file name, as the list shows it")
      ->required();
  for (CLI::App* sub : {c.list, c.remove}) {
    sub->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  }
  return c;
}

int RunBackupsCommand(const BackupsCommands& commands, const ListBackupsOptions& options) {
  if (*commands.list) return RunListBackupsCommand(options);
  DeleteBackup(options.folder, options.file);
  const std::string folder = BackupFolder(options.folder);
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("backups delete", "finished");
    doc["folder"] = ToUtf8(folder);
    doc["deleted"] = ToUtf8(options.file);
    PrintJson(std::cout, doc);
  } else {
    std::cout << "deleted " << options.file << " from " << folder << "\n";
  }
  return kExitClean;
}

CLI::App* AddListBackupsCommand(CLI::App& app, ListBackupsOptions& options) {
  CLI::App* cmd =
      app.add_subcommand("list-backups", "List the backup archives of a backup root, newest first");
  cmd->add_option("DIR", options.folder, "Backup root (the --backup-root of the repairs)")
      ->required();
  cmd->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  return cmd;
}

int RunListBackupsCommand(const ListBackupsOptions& options) {
  const std::string folder = BackupFolder(options.folder);
  const std::vector<BackupArchive> archives = ListBackups(options.folder);

  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("list-backups", "finished");
    doc["folder"] = ToUtf8(folder);
    doc["backups"] = nlohmann::ordered_json::array();
    for (const BackupArchive& a : archives) {
      doc["backups"].push_back(
          {{"file", ToUtf8(a.file)},
           {"path", ToUtf8(a.path)},
           {"time_stamp", a.name.timeStamp ? nlohmann::ordered_json(*a.name.timeStamp) : nullptr},
           {"number", a.name.timeStamp ? nlohmann::ordered_json(a.name.number) : nullptr},
           {"threat_name", ToUtf8(a.name.threatName)},
           {"size", a.size}});
    }
    PrintJson(std::cout, doc);
  } else {
    if (archives.empty()) std::cout << "no backup archives in " << folder << "\n";
    for (const BackupArchive& a : archives) {
      std::cout << TimeText(a.name.timeStamp) << "  " << a.name.threatName << "  " << a.size
                << (a.size == 1 ? " byte" : " bytes") << "  " << a.path << "\n";
    }
    std::cout.flush();
  }
  return kExitClean;
}

}  // namespace vyr::host
