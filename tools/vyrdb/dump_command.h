// vyrdb dump DB: writes a database back in source form (decompiler.h);
// building that source again gives the same records and header values.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vyr::tools {

struct DumpArgs {
  std::string database, output, signature, kind;
  CLI::Option* signatureOpt = nullptr;
};

// `kinds` checks the --kind option.
CLI::App* AddDumpCommand(CLI::App& app, DumpArgs& args, const CLI::Validator& kinds);
int RunDumpCommand(const DumpArgs& args);

}  // namespace vyr::tools
