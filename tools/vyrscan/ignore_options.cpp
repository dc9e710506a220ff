/*
 * Settles which ignore list a run uses and splits the findings by it. LoadIgnoreUse turns the
 * parsed options into an IgnoreUse, TakeIgnored then moves the matching findings out of the
 * caller's list, and AddIgnoreJson or PrintIgnored reports them. An empty IgnoreUse::path stands
 * for no list.
 */
#include "tools/vyrscan/ignore_options.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "tools/host/host_error.h"
#include "tools/vyrscan/output.h"

namespace vyr::host {

void AddIgnoreOptions(CLI::App& command, IgnoreOptions& options) {
  CLI::Option* list = command.add_option(
      "--ignore-list", options.path,
      "Ignore list: findings to leave out (default: %APPDATA%\\Vyr\\ignore-list.txt; \"\": none)");
  command.add_flag("--no-ignore-list", options.off, "Use no ignore list")->excludes(list);
}

IgnoreUse LoadIgnoreUse(const IgnoreOptions& options) {
  IgnoreUse use;
  if (options.off) return use;
  // An unset option and an empty one differ: without --ignore-list the default path is used, while
  // --ignore-list "" leaves the path empty and so uses no list.
  use.path = options.path ? *options.path : IgnoreList::DefaultPath();
  if (use.path.empty()) return use;
  try {
    use.list = IgnoreList::Load(use.path, &use.problems);
  } catch (const HostError& e) {
    throw HostError(std::string(e.what()) + " (repeat with --no-ignore-list to do without it)");
  }
  // Problems do not end the run; they stay in use for AddIgnoreJson.
  for (const std::string& problem : use.problems) {
    std::cerr << "vyrscan: warning: ignore list " << use.path << ": " << problem << "\n";
  }
  return use;
}

std::vector<FindingCopy> TakeIgnored(const IgnoreUse& use, std::vector<FindingCopy>& findings) {
  std::vector<FindingCopy> ignored;
  if (use.list.entries().empty()) return ignored;
  std::vector<FindingCopy> shown;
  // The order and each finding's index survive: if the list ignores 2 out of 1, 2 and 3, findings
  // keeps 1 and 3 and the result holds 2.
  for (FindingCopy& f : findings) {
    (use.list.Ignores(f) ? ignored : shown).push_back(std::move(f));
  }
  findings = std::move(shown);
  return ignored;
}

void AddIgnoreJson(nlohmann::ordered_json& doc, const IgnoreUse& use,
                   const std::vector<FindingCopy>& ignored) {
  if (use.path.empty()) {
    doc["ignore_list"] = nullptr;
  } else {
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const std::string& p : use.problems) problems.push_back(ToUtf8(p));
    doc["ignore_list"] = {{"path", ToUtf8(use.path)},
                          {"entries", use.list.entries().size()},
                          {"problems", std::move(problems)}};
  }
  doc["ignored"] = nlohmann::ordered_json::array();
  for (const FindingCopy& f : ignored) doc["ignored"].push_back(FindingJson(f));
}

void PrintIgnored(std::ostream& out, const IgnoreUse& use,
                  const std::vector<FindingCopy>& ignored) {
  if (ignored.empty()) return;
  out << "ignored (" << use.path << "):\n";
  for (const FindingCopy& f : ignored) {
    out << "    [" << f.index << "] " << f.threatName << "  (" << f.evidenceCount
        << (f.evidenceCount == 1 ? " evidence item" : " evidence items") << ")\n";
  }
}

}  // namespace vyr::host
