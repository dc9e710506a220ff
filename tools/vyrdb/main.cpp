// vyrdb: the signature database compiler. Builds main and process databases
// from their source form, turns databases back into source, shows what a
// database holds, signs and checks databases, and scrambles or unscrambles
// skip data and fix-script lines.
//
// Each command lives in a file of its own (build_command.cpp,
// dump_command.cpp, info_command.cpp, scramble_command.cpp for scramble and
// descramble, key_commands.cpp for keygen, sign and verify); a new one adds its arguments struct,
// its Add...Command and Run...Command, and one line each below.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "common/file.h"
#include "tools/vyrdb/build_command.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/dump_command.h"
#include "tools/vyrdb/info_command.h"
#include "tools/vyrdb/key_commands.h"
#include "tools/vyrdb/scramble_command.h"
#include "vyr/version.h"

using namespace vyr::tools;

int main(int argc, char** argv) {
  vyr::file::SetBinaryStdio();  // databases and scrambled texts are bytes
  CLI::App app{"vyrdb: compiles, decompiles and inspects Vyr signature databases"};
  app.set_version_flag("--version", std::string("vyrdb ") + VYR_VERSION_TEXT);
  app.require_subcommand(1);
  const auto kinds = CLI::IsMember({"main", "process"});

  BuildArgs build;
  DumpArgs dump;
  InfoArgs info;
  TextArgs scramble, descramble;
  KeyArgs keys;
  CLI::App* buildCmd = AddBuildCommand(app, build, kinds);
  CLI::App* dumpCmd = AddDumpCommand(app, dump, kinds);
  CLI::App* infoCmd = AddInfoCommand(app, info, kinds);
  const ScrambleCommands scrambleCmds = AddScrambleCommands(app, scramble, descramble);
  const KeyCommands keyCmds = AddKeyCommands(app, keys);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help ends with 0; every usage error is an error.
    return app.exit(e, std::cout, std::cerr) == 0 ? kExitDone : kExitError;
  }

  try {
    if (*buildCmd) return RunBuildCommand(build);
    if (*dumpCmd) return RunDumpCommand(dump);
    if (*infoCmd) return RunInfoCommand(info);
    if (*scrambleCmds.scramble) return RunScrambleCommand(scramble);
    if (*scrambleCmds.descramble) return RunDescrambleCommand(descramble);
    if (*keyCmds.keygen) return RunKeygenCommand(keys);
    if (*keyCmds.sign) return RunSignCommand(keys);
    if (*keyCmds.verify) return RunVerifyCommand(keys);
  } catch (const Failure& failure) {
    std::cerr << "vyrdb: " << failure.message << "\n";
    return kExitError;
  } catch (const std::exception& e) {
    std::cerr << "vyrdb: " << e.what() << "\n";
    return kExitError;
  }
  return kExitError;
}
