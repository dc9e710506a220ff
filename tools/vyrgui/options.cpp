/*
 * Matches the arguments against two tables that pair an option's spelling with the GuiOptions
 * member it fills: switches, and options that take a value as "--db x" or "--db=x". Arguments are
 * read left to right, so a repeated option keeps its last value. The first one that fits neither
 * table ends the parse with nullopt.
 */
#include "tools/vyrgui/options.h"

#include <utility>

namespace vyr::gui {

std::optional<GuiOptions> ParseOptions(const std::vector<std::string>& args, std::string* problem) {
  GuiOptions options;
  const std::pair<const char*, std::string GuiOptions::*> known[] = {
      {"--db", &GuiOptions::mainDb},
      {"--process-db", &GuiOptions::processDb},
      {"--signature", &GuiOptions::signature},
      {"--backup-dir", &GuiOptions::backupDir},
      {"--ignore-list", &GuiOptions::ignoreList},
      {"--engine", &GuiOptions::enginePath},
      {"--trusted-key", &GuiOptions::trustedKey},
  };
  const std::pair<const char*, bool GuiOptions::*> flags[] = {
      {"--version", &GuiOptions::version},
      {"--allow-unsigned", &GuiOptions::allowUnsigned},
      {"--strict", &GuiOptions::strict},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool flag = false;
    for (const auto& [option, field] : flags) {
      if (args[i] != option) continue;
      options.*field = true;
      flag = true;
    }
    if (flag) continue;
    std::string name = args[i], value;
    bool inlineValue = false;
    // Only the first '=' splits: "--db=C:\a=b.db" gives the name "--db" and the value "C:\a=b.db".
    if (const std::size_t eq = name.find('=');
        name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    bool matched = false;
    for (const auto& [option, field] : known) {
      if (name != option) continue;
      matched = true;
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          if (problem) *problem = "the option " + name + " needs a value";
          return std::nullopt;
        }
        // Moves i past the value, so that the outer loop does not read it as an option.
        value = args[++i];
      }
      options.*field = value;
      // Set for "--process-db=" too, where the empty path alone would look like an option never
      // given.
      if (field == &GuiOptions::processDb) options.processDbGiven = true;
    }
    if (!matched) {
      if (problem) *problem = "unknown option: " + args[i];
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace vyr::gui
