// vyrdb build SOURCE -o DB: compiles a source file (source_compiler.h) into a
// database. Its warnings and errors go to standard error as file:line:
// message; any error builds nothing.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vyr::tools {

struct BuildArgs {
  std::string source, output, signature, kind;
  int32_t patternCount = 0, recordCount = 0;
  uint64_t version = 0;
  std::size_t blockBytes = 64 * 1024;
  int level = 9;
  CLI::Option *signatureOpt = nullptr, *patternOpt = nullptr, *recordOpt = nullptr,
              *versionOpt = nullptr;
};

// `kinds` checks the --kind option.
CLI::App* AddBuildCommand(CLI::App& app, BuildArgs& args, const CLI::Validator& kinds);
int RunBuildCommand(const BuildArgs& args);

}  // namespace vyr::tools
