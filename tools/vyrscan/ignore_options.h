// The ignore list of `scan` and `repair`: --ignore-list FILE (default the
// user's list, IgnoreList::DefaultPath), --no-ignore-list or --ignore-list ""
// to do without. Ignored findings are shown apart, count for no exit code and
// are never repaired.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host/findings.h"
#include "tools/host/ignore_list.h"

namespace vyr::host {

struct IgnoreOptions {
  std::optional<std::string> path;  // --ignore-list; unset: the user's list
  bool off = false;                 // --no-ignore-list
};

void AddIgnoreOptions(CLI::App& command, IgnoreOptions& options);

// The list in use for one run.
struct IgnoreUse {
  std::string path;  // empty: no ignore list
  IgnoreList list;
  std::vector<std::string> problems;
};

// Reads the list and warns of its problems on standard error. HostError when
// it exists but cannot be read: going on without it would show (and let
// `repair --all` remove) what the user said to leave alone.
IgnoreUse LoadIgnoreUse(const IgnoreOptions& options);

// Moves the findings the list ignores from findings to the result, in order.
std::vector<FindingCopy> TakeIgnored(const IgnoreUse& use, std::vector<FindingCopy>& findings);

// "ignore_list" ({"path", "entries", "problems"}, or null without a list) and
// "ignored" (the findings, as in "findings").
void AddIgnoreJson(nlohmann::ordered_json& doc, const IgnoreUse& use,
                   const std::vector<FindingCopy>& ignored);

// The "ignored" section of the text output: one line per finding. Nothing
// when none was ignored.
void PrintIgnored(std::ostream& out, const IgnoreUse& use, const std::vector<FindingCopy>& ignored);

}  // namespace vyr::host
