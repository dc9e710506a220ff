// vyrscan restore ARCHIVE: puts back what one repair removed, from the
// backup archive it left (VYR_Restore). Needs no database and no scan.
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
