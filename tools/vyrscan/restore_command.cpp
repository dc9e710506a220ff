/*
 * Checks that the given archive path names an existing file, then has the engine restore it and
 * confirms as text or JSON. RunRestoreCommand makes the path absolute first and uses that form for
 * the check, the engine call and the success report. Each failure it detects leaves as a
 * HostError, which main turns into the message and the exit code.
 */
#include "tools/vyrscan/restore_command.h"

#include <windows.h>

#include <iostream>

#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"

namespace vyr::host {

CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& options) {
  CLI::App* cmd = app.add_subcommand("restore", "Restore one backup archive of a repair");
  cmd->add_option("ARCHIVE", options.archive, "Backup archive (a .bak file of the backup root)")
      ->required();
  cmd->add_option("--engine", options.common.enginePath,
                  "Engine.dll to load (default: the one beside vyrscan.exe)");
  cmd->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  cmd->add_flag("--quiet", options.common.quiet, "No message when the restore succeeds");
  return cmd;
}

int RunRestoreCommand(const RestoreOptions& options) {
  // The engine makes its work folder beside the archive, from the path it
  // is given: hand it the absolute one.
  const std::string archive = FullPath(options.archive);
  const DWORD attributes = GetFileAttributesA(archive.c_str());
  // Has to precede the folder test: INVALID_FILE_ATTRIBUTES has all bits set and would look like a
  // folder. The messages quote the path as the user typed it.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw HostError("backup archive not found: \"" + options.archive + "\"");
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw HostError("\"" + options.archive + "\" is a folder, not a backup archive");
  }
  // Opened after the path checks, so a mistyped archive name is reported without starting an
  // engine session.
  HostSession session(options.common);
  const int result = session.api().Restore(archive.c_str());
  if (result != VYR_OK) {
    throw HostError("cannot restore \"" + options.archive +
                    "\": it is not a readable backup archive, its work folder beside it "
                    "already exists, or its folder list cannot be read (VYR_Restore returned " +
                    std::to_string(result) + ")");
  }
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("restore", "finished");
    doc["archive"] = ToUtf8(archive);
    doc["result"] = result;
    PrintJson(std::cout, doc);
  } else if (!options.common.quiet) {
    std::cout << "restored " << archive << "\n";
    std::cout.flush();
  }
  return kExitClean;
}

}  // namespace vyr::host
