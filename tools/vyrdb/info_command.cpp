#include "tools/vyrdb/info_command.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "common/db_preamble.h"
#include "engine/db/db_format.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/database_file.h"
#include "tools/vyrdb/decompiler.h"
#include "tools/vyrdb/source_compiler.h"

namespace vyr::tools {

namespace {

// Counts of sub-pattern kinds ("1".."9", "800".."803", "other").
std::map<std::string, std::size_t> SubPatternKinds(const std::vector<std::string>& records) {
  // The sorted map gives the report a stable order; keys compare as text, so "800" comes between
  // "8" and "9".
  std::map<std::string, std::size_t> kinds;
  for (const std::string& record : records) {
    const auto fields = db::SplitFields(record);
    // Field 0 is the name and field 1 the pattern count, so a record with two fields or fewer adds
    // nothing.
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string_view sp = fields[i];
      std::string key = sp.empty() ? "empty" : std::string(1, sp[0]);
      // Only kind 8 is told apart by three characters: a field starting "803" counts under "803",
      // while a two-character "80" stays under "8".
      if (key == "8" && sp.size() >= 3) key = std::string(sp.substr(0, 3));
      ++kinds[key];
    }
  }
  return kinds;
}

}  // namespace

// The options are bound to `args` by reference and filled during the parse, so `args` must outlive
// it.
CLI::App* AddInfoCommand(CLI::App& app, InfoArgs& args, const CLI::Validator& kinds) {
  CLI::App* cmd =
      app.add_subcommand("info", "Show a database's header fields and record statistics");
  cmd->add_option("DB", args.database, "Database file")->required();
  cmd->add_option("--kind", args.kind, "Database kind (default: from the preamble or the records)")
      ->check(kinds);
  return cmd;
}

int RunInfoCommand(const InfoArgs& args) {
  const std::string& path = args.database;
  const LoadedDatabase loaded = LoadDatabase(path);
  const db::Header& h = loaded.header;
  const DatabaseKind kind = KindOf(loaded, args.kind);
  std::string out;
  // Pads the label to 16 columns. The cap at 15 leaves at least one space and keeps the unsigned
  // subtraction from wrapping: "pattern count:" has 14 characters and gets 2 spaces, a label of 20
  // would get 1.
  const auto line = [&](std::string_view label, const std::string& value) {
    out += std::string(label) + std::string(16 - std::min<std::size_t>(label.size(), 15), ' ') +
           value + "\n";
  };
  line("file:", path + " (" + std::to_string(loaded.fileSize) + " bytes)");
  if (const auto p = vyr::ParsePreamble(loaded.preamble)) {
    line("preamble:", "vyrdb format " + std::to_string(p->format) + ", " +
                          std::string(vyr::KindName(p->kind)) + " database");
    line("version:", p->version ? std::to_string(*p->version) : "unversioned");
    line("built:", p->builtAt);
  } else {
    line("preamble:", "not written by vyrdb");
    line("version:", "unversioned");
  }
  line("kind:", std::string(vyr::KindName(kind)));
  line("signature:",
       "\"" + loaded.signatureText + "\"" +
           (loaded.signatureText == h.signature ? "" : " (compared as \"" + h.signature + "\")"));
  // The count names the last record read, not how many: 4 means records 0..4, five in all. A
  // negative count is shown as 0..0.
  line("pattern count:", std::to_string(h.patternCount) + " (the loaders read records 0.." +
                             std::to_string(std::max(h.patternCount, 0)) + ")");
  line("record count:", std::to_string(h.recordCount));
  line("index:", std::to_string(h.indexLength) + " bytes, " + std::to_string(loaded.indexEntries) +
                     " entries");
  const uint64_t streamOffset = db::kHeaderSize + static_cast<uint64_t>(h.indexLength);
  // The sizes are unsigned, so a file that ends before the stream offset is caught first and shown
  // with 0 bytes instead of a wrapped difference.
  line("stream:",
       "offset " + std::to_string(streamOffset) + ", " +
           std::to_string(loaded.fileSize > streamOffset ? loaded.fileSize - streamOffset : 0) +
           " compressed bytes");

  std::size_t plainBytes = 0, largest = 0, largestAt = 0;
  for (std::size_t i = 0; i < loaded.records.size(); ++i) {
    plainBytes += loaded.records[i].size();
    // The strict comparison keeps the first of several equally large records.
    if (loaded.records[i].size() > largest) largest = loaded.records[i].size(), largestAt = i;
  }
  line("records:",
       std::to_string(loaded.records.size()) + " read, " + std::to_string(plainBytes) +
           " plain bytes" +
           (loaded.records.empty() ? ""
                                   : ", largest " + std::to_string(largest) + " bytes (record " +
                                         std::to_string(largestAt) + ")"));
  for (const IntegrityProblem& problem : IntegrityProblems(loaded)) {
    line(problem.stream ? "warning:" : "note:", problem.text);
  }

  // What dump would write as raw records: those the checker does not accept.
  DecompileInput input;
  input.kind = kind;
  input.records = loaded.records;
  // Both counts are derived from the records that were read, so wrong counts in the header do not
  // affect this tally.
  input.patternCount = DefaultPatternCount(input.records.size());
  input.recordCount = static_cast<int32_t>(input.records.size());
  const std::string source = DecompileRecords(input);
  std::size_t raw = 0;
  for (std::size_t p = source.find("\nraw"); p != std::string::npos;
       p = source.find("\nraw", p + 1)) {
    ++raw;
  }
  line("odd records:",
       std::to_string(raw) + " (not accepted by the checker; dump writes them raw)");
  // A process record is a name, an empty field and a digest; its digest would be counted here as a
  // sub-pattern.
  if (kind == DatabaseKind::kMain) {
    std::string kinds;
    for (const auto& [k, n] : SubPatternKinds(loaded.records)) {
      kinds += (kinds.empty() ? "" : ", ") + k + ": " + std::to_string(n);
    }
    line("sub-patterns:", kinds.empty() ? "none" : kinds);
  }
  WriteOutput("", out);
  return kExitDone;
}

}  // namespace vyr::tools
