/*
 * Lists, shows and deletes the backup archives under a backup root, without the engine. The work
 * on disk is done by the functions of tools/host; the code here binds the arguments, calls them
 * and turns the result into text or JSON. There are two ways in, `list-backups` and the `backups`
 * group, and both end in RunListBackupsCommand for the listing. Texts are in the system code page
 * and pass through ToUtf8 for JSON, except the contents of an archive, whose names are UTF-8
 * already.
 */
#include "tools/vyrscan/list_backups_command.h"

#include <iostream>
#include <optional>
#include <vector>

#include "common/win/code_page.h"
#include "tools/host/backup_contents.h"
#include "tools/host/backups.h"
#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"  // Plural

namespace vyr::host {

namespace {

// Overwrites the character at position 10, between date and time, with a space, so a stamp must
// have at least 11 characters. The text for a missing stamp is padded to 20 characters to keep the
// columns after it roughly in line.
std::string TimeText(const std::optional<std::string>& stamp) {
  if (!stamp) return "(no time stamp)     ";
  std::string text = *stamp;
  text[10] = ' ';
  return text;
}

}  // namespace

BackupsCommands AddBackupsCommand(CLI::App& app, ListBackupsOptions& options) {
  BackupsCommands c;
  c.backups =
      app.add_subcommand("backups", "The backup archives of a backup root: list, show, delete");
  // Exactly one of the three must be given; RunBackupsCommand relies on this, because its last
  // branch deletes.
  c.backups->require_subcommand(1);
  c.list = c.backups->add_subcommand("list", "List them, newest first (as list-backups)");
  c.show =
      c.backups->add_subcommand("show", "List what one archive holds, which a restore puts back");
  c.remove = c.backups->add_subcommand("delete", "Delete one archive (its restore is then gone)");
  // DIR is registered before FILE, and positional arguments are filled in the order of
  // registration. With the two loops swapped, `show A B` would read A as the archive and B as the
  // root.
  for (CLI::App* sub : {c.list, c.show, c.remove}) {
    sub->add_option("DIR", options.folder, "Backup root (the --backup-root of the repairs)")
        ->required();
  }
  for (CLI::App* sub : {c.show, c.remove}) {
    sub->add_option("FILE", options.file, "The archive's file name, as the list shows it")
        ->required();
  }
  for (CLI::App* sub : {c.list, c.show, c.remove}) {
    sub->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  }
  return c;
}

// The archive is looked up by root and file name through ListedBackup, and only the path that
// comes back is opened.
int RunShowBackupCommand(const ListBackupsOptions& options) {
  const BackupArchive archive = ListedBackup(options.folder, options.file);
  const BackupContents contents = ReadBackupContents(archive.path);
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("backups show", "finished");
    doc["folder"] = ToUtf8(BackupFolder(options.folder));
    doc["file"] = ToUtf8(archive.file);
    doc["threat_name"] = ToUtf8(archive.name.threatName);
    // A manifest version of 0 stands for an archive without a manifest. The text output tests the
    // same value to explain that it shows folders and names of copies instead.
    doc["manifest"] = contents.manifestVersion > 0;
    doc["not_listed"] = contents.notListed;
    doc["items"] = nlohmann::ordered_json::array();
    for (const BackupItem& item : contents.items) {
      // Kind and object go in without ToUtf8: it reads its input as the system code page and would
      // garble names that are UTF-8 already.
      doc["items"].push_back({{"kind", item.kind}, {"object", item.object}});
    }
    PrintJson(std::cout, doc);
    return kExitClean;
  }
  std::cout << archive.path << " (" << archive.name.threatName << ")\n";
  if (contents.manifestVersion == 0) {
    std::cout << "an archive of an older version, without a list of its objects: its folders "
                 "and the names of its copies\n";
  }
  for (const BackupItem& item : contents.items) {
    // The manifest's names are exact (UTF-8); the console shows them in its code page.
    std::cout << "    " << item.kind
              << std::string(item.kind.size() < 13 ? 13 - item.kind.size() : 2, ' ')
              << win::Narrow(win::Widen(item.object, CP_UTF8)) << "\n";
  }
  if (contents.notListed > 0) std::cout << "    ... and " << contents.notListed << " more\n";
  // The total counts the objects that were left out of the listing as well: 40 shown and 3 not
  // listed give "... and 3 more" and then "43 objects".
  std::cout << Plural(static_cast<int>(contents.items.size() + contents.notListed), "object",
                      "objects")
            << " in this backup\n";
  std::cout.flush();
  return kExitClean;
}

// Tests for list and show, then deletes. A further subcommand needs its own test above the
// DeleteBackup call, or it would delete the named archive.
int RunBackupsCommand(const BackupsCommands& commands, const ListBackupsOptions& options) {
  if (*commands.list) return RunListBackupsCommand(options);
  if (*commands.show) return RunShowBackupCommand(options);
  // Comes before any output, so "deleted" is reported only once the call has returned without an
  // exception.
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

// Also runs for `backups list`; the JSON document then still names its command "list-backups".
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
