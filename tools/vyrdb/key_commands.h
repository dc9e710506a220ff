// vyrdb keygen KEY, sign KEY DB and verify [PUBKEY] DB: the keys that sign
// databases, their detached signatures ({db}.sig) and the check of a
// database, by its own consistency and, given a public key, its signature
// (common/db_signature.h has the algorithm and the file forms).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vyr::tools {

struct KeyArgs {
  std::string key;                  // keygen: the private key file to make; sign: the one to use
  std::string database;             // sign
  std::vector<std::string> verify;  // verify: [PUBKEY] DB
};

struct KeyCommands {
  CLI::App* keygen = nullptr;
  CLI::App* sign = nullptr;
  CLI::App* verify = nullptr;
};

KeyCommands AddKeyCommands(CLI::App& app, KeyArgs& args);
int RunKeygenCommand(const KeyArgs& args);
int RunSignCommand(const KeyArgs& args);
int RunVerifyCommand(const KeyArgs& args);

}  // namespace vyr::tools
