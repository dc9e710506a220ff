// vyrdb info DB: shows a database's preamble, header fields and record
// statistics, and what dump would have to write as raw records.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vyr::tools {

struct InfoArgs {
  std::string database, kind;
};

// `kinds` checks the --kind option.
CLI::App* AddInfoCommand(CLI::App& app, InfoArgs& args, const CLI::Validator& kinds);
int RunInfoCommand(const InfoArgs& args);

}  // namespace vyr::tools
