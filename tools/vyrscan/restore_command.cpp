/*
 * Restores one backup archive through the engine and turns the outcome into text or JSON and an
 * exit code. RunRestoreCommand checks the path, opens a session and calls Restore, which gathers
 * the engine's result and its callback reports in a RestoreRun. RestoreJson and PrintRestore only
 * read that record, and NothingRestored words the failure for both the JSON error field and
 * standard error.
 */
#include "tools/vyrscan/restore_command.h"

#include <windows.h>

#include <iostream>

#include "tools/host/host_error.h"
#include "tools/host/restore_events.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"

namespace vyr::host {

namespace {

// The status comes from the engine's result code alone, while the lists and counts come from the
// callbacks. The default of kNothing means that a run counts as failed until a result says
// otherwise.
struct RestoreRun {
  std::string archive;  // the absolute path handed to the engine
  int result = 0;
  RestoreStatus status = RestoreStatus::kNothing;
  RestoreReport report;
};

RestoreRun Restore(const HostSession& session, const std::string& archive) {
  RestoreRun run;
  run.archive = archive;
  {
    // The engine tells what it did through the callback, during the call.
    RestoreCapture capture(session.api().SetVYRCallBack, &ScanEvents::Callback, kHostName);
    run.result = session.api().Restore(archive.c_str());
    // Taken after the call has returned, when the report is complete, and inside the block,
    // because capture ends with it.
    run.report = capture.Take();
  }
  run.status = StatusOfRestore(run.result);
  return run;
}

// Why nothing came back, for standard error and the JSON error field.
std::string NothingRestored(const RestoreRun& run) {
  // A specific cause is given only when the single skipped entry concerns the archive itself.
  // Otherwise the message gives just the number of skipped objects, and the reasons stay in the
  // report's list.
  std::string message = "nothing was restored from \"" + run.archive + "\"";
  const std::vector<SkippedObject>& skipped = run.report.skipped;
  if (skipped.empty()) return message + " (the engine named no reason)";
  const SkippedObject& first = skipped.front();
  if (skipped.size() == 1 && IsArchiveReason(first.reason)) {
    if (first.reason == VYR_RESTORE_CANNOT_OPEN) return message + ": it cannot be opened";
    if (first.reason == VYR_RESTORE_DAMAGED) {
      return message + ": it is damaged or exceeds the bounds of a backup archive";
    }
    if (first.reason == VYR_RESTORE_EMPTY) return message + ": it holds no backup";
    // Reached by whatever archive reason the tests above did not match, so a new reason accepted
    // by IsArchiveReason needs its own branch before this line.
    return message + ": a volume has no room for what goes back";
  }
  return message + ": " + Plural(static_cast<int>(skipped.size()), "object", "objects") +
         " not restored";
}

nlohmann::ordered_json RestoreJson(const RestoreRun& run) {
  const bool nothing = run.status == RestoreStatus::kNothing;
  nlohmann::ordered_json doc = DocumentHead("restore", nothing ? "error" : "finished");
  // JSON text has to be UTF-8, so strings that may hold paths or engine text are converted before
  // they go in.
  if (nothing) doc["error"] = ToUtf8(NothingRestored(run));
  doc["archive"] = ToUtf8(run.archive);
  doc["result"] = run.result;
  doc["status"] = RestoreStatusName(run.status);
  // Each list is created as an array before its loop, so that an empty one is written as [] and
  // readers always find the key.
  doc["restored"] = nlohmann::ordered_json::array();
  for (const std::string& object : run.report.restored) doc["restored"].push_back(ToUtf8(object));
  doc["kept"] = nlohmann::ordered_json::array();
  for (const KeptObject& k : run.report.kept) {
    doc["kept"].push_back({{"path", ToUtf8(k.object)}, {"copy", PathOrNull(k.copy)}});
  }
  doc["skipped"] = nlohmann::ordered_json::array();
  for (const SkippedObject& s : run.report.skipped) {
    doc["skipped"].push_back({{"reason", ToUtf8(s.reason)}, {"object", ToUtf8(s.object)}});
  }
  const RestoreCounts counts = run.report.Counts();
  doc["counts"] = {
      {"restored", counts.restored}, {"kept", counts.kept}, {"skipped", counts.skipped}};
  return doc;
}

void PrintRestore(std::ostream& out, const RestoreRun& run) {
  for (const std::string& object : run.report.restored) out << "restored " << object << "\n";
  for (const KeptObject& k : run.report.kept) {
    out << "kept " << k.object << ": it changed since the repair; ";
    if (k.copy.empty()) {
      out << "its backed-up data was not written back\n";
    } else {
      out << "the backup copy is " << k.copy << "\n";
    }
  }
  for (const SkippedObject& s : run.report.skipped) {
    out << "not restored (" << (s.reason.empty() ? "no reason given" : s.reason)
        << "): " << s.object << "\n";
  }
  const RestoreCounts counts = run.report.Counts();
  const char* heading = run.status == RestoreStatus::kRestored  ? "restore complete"
                        : run.status == RestoreStatus::kPartial ? "restore partial"
                                                                : "nothing restored";
  out << heading << ": " << counts.restored << " restored, " << counts.kept << " kept, "
      << counts.skipped << " not restored (" << run.archive << ")\n";
  out.flush();
}

}  // namespace

// The options are bound by reference and filled when the command line is parsed, so the object
// passed in must still exist then.
CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& options) {
  CLI::App* cmd = app.add_subcommand("restore", "Restore one backup archive of a repair");
  cmd->add_option("ARCHIVE", options.archive, "Backup archive (a .bak file of the backup root)")
      ->required();
  cmd->add_option("--engine", options.common.enginePath,
                  "Engine.dll to load (default: the one beside vyrscan.exe)");
  cmd->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  cmd->add_flag("--quiet", options.common.quiet, "No output when everything was restored");
  return cmd;
}

int RunRestoreCommand(const RestoreOptions& options) {
  // The engine reads the archive from the path it is given: hand it the
  // absolute one, which the messages then name.
  const std::string archive = FullPath(options.archive);
  // Both path checks come before the session is created, so a mistyped archive is reported without
  // involving the engine. The messages quote the path as the user typed it.
  const DWORD attributes = GetFileAttributesA(archive.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw HostError("backup archive not found: \"" + options.archive + "\"");
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw HostError("\"" + options.archive + "\" is a folder, not a backup archive");
  }
  HostSession session(options.common);
  const RestoreRun run = Restore(session, archive);

  if (options.common.json) {
    PrintJson(std::cout, RestoreJson(run));
  } else if (!options.common.quiet || run.status != RestoreStatus::kRestored) {
    // --quiet silences a full restore only; a partial or failed one is still listed. With --json
    // the document is written regardless of --quiet.
    PrintRestore(std::cout, run);
  }
  switch (run.status) {
    case RestoreStatus::kRestored:
      return kExitClean;
    case RestoreStatus::kPartial:
      return kExitThreats;  // done, but something needs a look
    case RestoreStatus::kNothing:
      break;
  }
  // Printed in JSON and quiet mode as well. It goes to standard error, so standard output still
  // holds a single JSON document.
  std::cerr << "vyrscan: error: " << NothingRestored(run) << "\n";
  return kExitError;
}

}  // namespace vyr::host
