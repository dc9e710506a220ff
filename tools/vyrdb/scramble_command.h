// vyrdb scramble and descramble: the engine's text scrambler on skip data as
// a whole, or on fix-script lines with --lines; --escapes writes the plain
// side in the source escapes (escapes.h).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vyr::tools {

struct TextArgs {
  std::string input, output, pad = "space";
  bool lines = false, escapes = false;
};

struct ScrambleCommands {
  CLI::App* scramble = nullptr;
  CLI::App* descramble = nullptr;
};

ScrambleCommands AddScrambleCommands(CLI::App& app, TextArgs& scramble, TextArgs& descramble);
int RunScrambleCommand(const TextArgs& args);
int RunDescrambleCommand(const TextArgs& args);

}  // namespace vyr::tools
