// vyrscan ignore add|list|remove: the ignore list that vyrgui edits, from the
// console. `add` scans (an entry holds a finding's evidence, so that a
// threat whose evidence changes is shown again) and adds every finding of
// each --threat; `list` numbers the entries; `remove N` takes one out.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct IgnoreCommandOptions {
  CommonOptions common;
  std::string listPath;  // --ignore-list; empty: the user's list
  // add
  std::string mainDb;
  std::string processDb;
  std::vector<std::string> threats;
  // remove
  std::size_t entry = 0;
};

struct IgnoreCommands {
  CLI::App* ignore = nullptr;
  CLI::App* add = nullptr;
  CLI::App* list = nullptr;
  CLI::App* remove = nullptr;
};

IgnoreCommands AddIgnoreCommand(CLI::App& app, IgnoreCommandOptions& options);
int RunIgnoreCommand(const IgnoreCommands& commands, const IgnoreCommandOptions& options);

}  // namespace vyr::host
