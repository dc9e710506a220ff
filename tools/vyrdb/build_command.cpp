/*
 * Registers the build subcommand and runs it. The parsed arguments become CompileOptions, the
 * source text is compiled into database contents, and those are turned into one image that is
 * written last. AddBuildCommand has to run before RunBuildCommand, with the same BuildArgs: CLI11
 * writes into its fields while parsing, and the stored option pointers tell later which options
 * were given. Source errors are printed here and give exit code 2, while input, output and
 * database writer failures leave as a Failure.
 */
#include "tools/vyrdb/build_command.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "common/db_preamble.h"
#include "engine/db/db_writer.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/source_compiler.h"

namespace vyr::tools {

namespace {

// Builds are reproducible when SOURCE_DATE_EPOCH names the build time.
std::time_t BuildTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    // The whole value must be a decimal number: "1700000000" leaves end at the terminator and is
    // used, while "12x" leaves it at the x, so the clock is used instead.
    if (end && *end == '\0') return static_cast<std::time_t>(value);
  }
  return std::time(nullptr);
}

}  // namespace

CLI::App* AddBuildCommand(CLI::App& app, BuildArgs& args, const CLI::Validator& kinds) {
  CLI::App* cmd = app.add_subcommand("build", "Compile a source file into a database");
  cmd->add_option("SOURCE", args.source, "Source file (- for standard input)")->required();
  cmd->add_option("-o,--output", args.output, "Database file to write")->required();
  args.signatureOpt = cmd->add_option("--signature", args.signature,
                                      "Signature text (replaces the source's signature line)");
  cmd->add_option("--kind", args.kind, "Database kind (else the source's kind line, else main)")
      ->check(kinds);
  // The option pointer is kept because the field already starts at 0: only the option itself tells
  // "--pattern-count 0" from no option at all.
  args.patternOpt = cmd->add_option("--pattern-count", args.patternCount,
                                    "Header pattern count: the number of the last record the "
                                    "loaders read (default: records - 1)");
  args.versionOpt =
      cmd->add_option("--db-version", args.version,
                      "The database's version (replaces the source's version line; default: "
                      "the build time as YYYYMMDDHHMMSS)")
          ->check(CLI::Range(uint64_t{0}, vyr::kMaxDatabaseVersion));
  args.recordOpt = cmd->add_option("--record-count", args.recordCount,
                                   "Header record count (default: the number of records)");
  cmd->add_option("--block-bytes", args.blockBytes,
                  "Scrambled bytes per deflate block; 0 for one block")
      ->capture_default_str();
  cmd->add_option("--level", args.level, "zlib compression level")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  return cmd;
}

int RunBuildCommand(const BuildArgs& args) {
  CompileOptions options;
  if (!args.kind.empty()) options.kind = vyr::KindFromName(args.kind);
  // A CLI::Option tests true when it was given on the command line. Overrides not given stay unset
  // in options, so the source's own lines or the defaults apply.
  if (*args.signatureOpt) options.signature = args.signature;
  if (*args.patternOpt) options.patternCount = args.patternCount;
  if (*args.recordOpt) options.recordCount = args.recordCount;
  if (*args.versionOpt) options.version = args.version;
  options.blockBytes = args.blockBytes;
  options.buildTime = BuildTime();
  const std::string text = ReadInput(args.source);
  const std::string name = args.source == "-" ? "<stdin>" : args.source;
  db::DatabaseContents contents;
  std::vector<SourceError> warnings;
  // Captures by reference because the list is still empty here; CompileSource fills it, and both
  // the error path and the normal path print it.
  const auto warn = [&] {
    for (const SourceError& w : warnings) {
      SourceError shown = w;
      // The prefix goes into a copy's message, so that it lands after the file and line that
      // ToString puts in front.
      shown.message = "warning: " + shown.message;
      std::cerr << shown.ToString() << "\n";
    }
  };
  try {
    contents = CompileSource(text, name, options, &warnings);
  } catch (const SourceErrors& errors) {
    warn();
    for (const SourceError& e : errors.errors()) std::cerr << e.ToString() << "\n";
    return kExitError;
  }
  warn();
  contents.compressionLevel = args.level;
  std::string image;
  try {
    image = db::BuildDatabase(contents);
  } catch (const db::DatabaseWriteError& e) {
    throw Failure{name + ": " + e.what()};
  }
  // Reached only with a complete image, so a failed compile leaves an existing output file as it
  // was.
  WriteOutput(args.output, image);
  return kExitDone;
}

}  // namespace vyr::tools
