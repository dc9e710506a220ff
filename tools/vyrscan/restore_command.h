// vyrscan restore ARCHIVE: puts back what one repair removed, from the
// backup archive it left (VYR_Restore), and lists what the engine said it
// put back, kept and skipped. Needs no database and no scan. Exits with 0
// when everything is back, 1 when only part is, 2 when nothing is.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/vyrscan/host_session.h"

namespace vyr::host {

struct RestoreOptions {
  CommonOptions common;  // --engine, --json, --quiet
  std::string archive;
};

CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& options);
int RunRestoreCommand(const RestoreOptions& options);

}  // namespace vyr::host
