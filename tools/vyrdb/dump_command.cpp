#include "tools/vyrdb/dump_command.h"

#include "common/db_preamble.h"
#include "engine/db/db_format.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/database_file.h"
#include "tools/vyrdb/decompiler.h"

namespace vyr::tools {

CLI::App* AddDumpCommand(CLI::App& app, DumpArgs& args, const CLI::Validator& kinds) {
  CLI::App* cmd = app.add_subcommand("dump", "Write a database back in source form");
  cmd->add_option("DB", args.database, "Database file")->required();
  cmd->add_option("-o,--output", args.output, "Source file to write (default: standard output)");
  args.signatureOpt =
      cmd->add_option("--signature", args.signature,
                      "Refuse the database unless its signature matches, as the loaders do");
  cmd->add_option("--kind", args.kind, "Database kind (default: from the preamble or the records)")
      ->check(kinds);
  return cmd;
}

int RunDumpCommand(const DumpArgs& args) {
  const LoadedDatabase loaded = LoadDatabase(args.database);
  // The match uses the header's signature as the loaders see it, while the message shows the text
  // with its spaces kept.
  if (*args.signatureOpt && !db::SignatureMatches(loaded.header.signature, args.signature)) {
    throw Failure{args.database + ": the signature \"" + loaded.signatureText +
                  "\" does not match \"" + args.signature + "\""};
  }
  RequireComplete(loaded, args.database);
  DecompileInput input;
  input.kind = KindOf(loaded, args.kind);
  input.signature = loaded.signatureText;
  input.patternCount = loaded.header.patternCount;
  input.recordCount = loaded.header.recordCount;
  input.records = loaded.records;
  // Without a readable preamble the version stays unset, and the dump has no version line.
  if (const auto p = vyr::ParsePreamble(loaded.preamble)) input.version = p->version;
  WriteOutput(args.output, DecompileRecords(input));
  return kExitDone;
}

}  // namespace vyr::tools
