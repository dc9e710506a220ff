/*
 * Implements the three `ignore` subcommands of the console. AddIgnoreCommand binds their arguments
 * to one IgnoreCommandOptions, and after parsing RunIgnoreCommand settles the list's path and
 * hands over to Add, List or Remove. Those load the list afresh, and the two that change it save
 * it before they print, so a result is reported only after a successful write. Add alone starts a
 * HostSession and scans, since its entries are made from findings. Failures leave as HostError,
 * which main turns into a message and exit code 2.
 */
#include "tools/vyrscan/ignore_command.h"

#include <windows.h>

#include <iostream>

#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"
#include "tools/host/ignore_list.h"
#include "tools/host/scan_events.h"
#include "tools/vyrscan/output.h"
#include "tools/vyrscan/scan_pass.h"

namespace vyr::host {

namespace {

// An empty listPath falls back to the user's list, so unlike in `scan` an empty --ignore-list does
// not mean "no list". These commands have nothing to work on without a path, hence the error when
// the default is empty too.
std::string ListPath(const IgnoreCommandOptions& options) {
  const std::string path = options.listPath.empty() ? IgnoreList::DefaultPath() : options.listPath;
  if (path.empty()) throw HostError("Windows names no application data folder for the ignore list");
  return path;
}

// Problems found while loading do not stop the command. They go to standard error, which keeps
// standard output a single JSON document under --json.
IgnoreList LoadList(const std::string& path) {
  std::vector<std::string> problems;
  IgnoreList list = IgnoreList::Load(path, &problems);
  for (const std::string& p : problems) {
    std::cerr << "vyrscan: warning: ignore list " << path << ": " << p << "\n";
  }
  return list;
}

// Save reports failure by its return value; the exception made of it here keeps Add and Remove
// from going on to print a success.
void SaveList(const IgnoreList& list, const std::string& path) {
  if (!list.Save(path)) {
    throw HostError("cannot write the ignore list " + path + ": " + SystemMessage(GetLastError()));
  }
}

// The number is the zero-based position in entries(), the same one Remove takes. The returned
// braces become a JSON object because each inner pair starts with a string; the evidence lists are
// built as explicit arrays beforehand, so an entry without evidence shows [] there.
nlohmann::ordered_json EntryJson(std::size_t number, const IgnoreEntry& e) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  nlohmann::ordered_json registry = nlohmann::ordered_json::array();
  for (const std::string& l : e.fileEvidence) lines.push_back(ToUtf8(l));
  for (const std::string& l : e.registryEvidence) registry.push_back(ToUtf8(l));
  return {{"entry", number},
          {"threat_name", ToUtf8(e.threatName)},
          {"file_evidence", lines},
          {"registry_evidence", registry}};
}

void PrintEntry(std::size_t number, const IgnoreEntry& e) {
  std::cout << "[" << number << "] " << e.threatName << "\n";
  for (const std::string& l : e.fileEvidence) std::cout << "    file      " << l << "\n";
  for (const std::string& l : e.registryEvidence) std::cout << "    registry  " << l << "\n";
}

// Adds every finding of each threat; HostError, with nothing saved, for a
// threat this scan did not find.
int Add(const IgnoreCommandOptions& options, const std::string& path) {
  // The list is read before the engine is started, so its warnings appear ahead of the long scan.
  IgnoreList list = LoadList(path);
  HostSession session(options.common);
  const ScanPass pass = RunScanPass(session, options.mainDb, options.processDb);
  if (pass.stopped) throw HostError("the scan was stopped; nothing was added");
  // Pointers into pass.findings, which is const and outlives them. All threats are looked up
  // before the list is touched: with --threat A --threat B, where only A was found, the command
  // throws at B and A is not added either.
  std::vector<const FindingCopy*> chosen;
  for (const std::string& threat : options.threats) {
    std::size_t found = 0;
    for (const FindingCopy& f : pass.findings) {
      if (f.threatName != threat) continue;
      chosen.push_back(&f);
      ++found;
    }
    if (found == 0) {
      throw HostError("no finding of the threat " + threat +
                      " in this scan; nothing was added to the ignore list");
    }
  }
  // The size before adding marks where the new entries begin, which relies on list.Add appending
  // at the end. With 5 entries before and 7 after, the new ones are 5 and 6, and these are the
  // numbers printed.
  const std::size_t before = list.entries().size();
  for (const FindingCopy* f : chosen) list.Add(*f);
  SaveList(list, path);
  const std::size_t added = list.entries().size() - before;
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("ignore add", "finished");
    doc["ignore_list"] = ToUtf8(path);
    doc["added"] = nlohmann::ordered_json::array();
    for (std::size_t i = before; i < list.entries().size(); ++i) {
      doc["added"].push_back(EntryJson(i, list.entries()[i]));
    }
    PrintJson(std::cout, doc);
  } else {
    for (std::size_t i = before; i < list.entries().size(); ++i) PrintEntry(i, list.entries()[i]);
    // Fewer new entries than chosen findings means that list.Add took some of them as already
    // present. The scan's findings are not marked in any way, so this difference is all that tells
    // the user.
    std::cout << Plural(static_cast<int>(added), "entry", "entries") << " added to " << path
              << (added < chosen.size() ? " (the others were on it already)" : "") << "\n";
  }
  return kExitClean;
}

int List(const IgnoreCommandOptions& options, const std::string& path) {
  const IgnoreList list = LoadList(path);
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("ignore list", "finished");
    doc["ignore_list"] = ToUtf8(path);
    doc["entries"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < list.entries().size(); ++i) {
      doc["entries"].push_back(EntryJson(i, list.entries()[i]));
    }
    PrintJson(std::cout, doc);
  } else {
    for (std::size_t i = 0; i < list.entries().size(); ++i) PrintEntry(i, list.entries()[i]);
    if (list.entries().empty()) std::cout << "the ignore list " << path << " is empty\n";
  }
  return kExitClean;
}

int Remove(const IgnoreCommandOptions& options, const std::string& path) {
  IgnoreList list = LoadList(path);
  // Entry numbers run from 0 to size - 1. With 3 entries, 3 is refused; with an empty list every
  // number is, 0 included.
  if (options.entry >= list.entries().size()) {
    throw HostError("no entry " + std::to_string(options.entry) + " in the ignore list " + path +
                    " (it has " + std::to_string(list.entries().size()) + ")");
  }
  // A copy, not a reference: the entry is still printed after list.Remove has taken it out of the
  // list.
  const IgnoreEntry removed = list.entries()[options.entry];
  list.Remove(options.entry);
  SaveList(list, path);
  if (options.common.json) {
    nlohmann::ordered_json doc = DocumentHead("ignore remove", "finished");
    doc["ignore_list"] = ToUtf8(path);
    doc["removed"] = EntryJson(options.entry, removed);
    PrintJson(std::cout, doc);
  } else {
    std::cout << "removed [" << options.entry << "] " << removed.threatName << " from " << path
              << "\n";
  }
  return kExitClean;
}

}  // namespace

// The options are bound by reference and filled in during parsing, so the caller must keep them
// alive until the command has run.
IgnoreCommands AddIgnoreCommand(CLI::App& app, IgnoreCommandOptions& options) {
  IgnoreCommands c;
  c.ignore = app.add_subcommand("ignore", "The ignore list that vyrgui edits: add, list, remove");
  // Exactly one subcommand must be given. RunIgnoreCommand depends on it when it takes whatever is
  // neither add nor list for remove.
  c.ignore->require_subcommand(1);
  c.add = c.ignore->add_subcommand("add", "Scan, then add every finding of each threat");
  c.add->add_option("--db", options.mainDb, "Main database")->required();
  c.add->add_option("--process-db", options.processDb, "Process database");
  c.add->add_option("--threat", options.threats, "Threat name (repeatable)")
      ->required()
      ->expected(1, -1);
  AddCommonOptions(*c.add, options.common);
  c.list = c.ignore->add_subcommand("list", "The entries, numbered");
  // `list` and `remove` start no engine session, so of the common options they are given just
  // --json.
  c.list->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  c.remove = c.ignore->add_subcommand("remove", "Take the entry N (as `list` numbers it) out");
  c.remove->add_option("N", options.entry, "Entry number")->required();
  c.remove->add_flag("--json", options.common.json, "Write one JSON document on standard output");
  for (CLI::App* sub : {c.add, c.list, c.remove}) {
    sub->add_option("--ignore-list", options.listPath,
                    "The ignore list (default: the user's, as for scan)");
  }
  return c;
}

int RunIgnoreCommand(const IgnoreCommands& commands, const IgnoreCommandOptions& options) {
  const std::string path = ListPath(options);
  if (*commands.add) return Add(options, path);
  if (*commands.list) return List(options, path);
  return Remove(options, path);
}

}  // namespace vyr::host
