// vyrgui's command line: the databases, the backup folder, the ignore list
// and the engine, each defaulting to what the running program finds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vyr::gui {

struct GuiOptions {
  std::string mainDb;      // empty: main.db beside vyrgui.exe
  std::string processDb;   // empty: process.db beside vyrgui.exe, when there
  std::string signature;   // empty: any signature is accepted
  std::string backupDir;   // empty: the per-user default
  std::string ignoreList;  // empty: the per-user default
  std::string enginePath;  // empty: Engine.dll beside vyrgui.exe
  std::string trustedKey;  // empty: vyr-db.pub beside vyrgui.exe, when there
  bool allowUnsigned = false;
  bool strict = false;
  bool processDbGiven = false;
  bool version = false;  // --version: say the version and end
};

// Parses the arguments after the program name. nullopt and *problem set on
// an unknown option or a missing value.
std::optional<GuiOptions> ParseOptions(const std::vector<std::string>& args, std::string* problem);

}  // namespace vyr::gui
