/*
 * Turns records into source text that compiles to the same records. Each record is first tried in
 * the form of its database kind, a threat block or a digest line, and that form is used only if
 * nothing in the record would be lost; otherwise a raw line carries its bytes. Header counts are
 * written only where they differ from the defaults.
 */
#include "tools/vyrdb/decompiler.h"

#include <unordered_map>

#include "common/text.h"
#include "engine/db/db_format.h"
#include "tools/vyrdb/escapes.h"
#include "tools/vyrdb/source_compiler.h"
#include "tools/vyrdb/subpattern_check.h"

namespace vyr::tools {

namespace {

// Decompiling: the forms of one record that the checker accepts; nullopt
// where only a "raw" line gives the record back.

std::optional<std::string> BlockForm(const std::string& record) {
  const auto fields = db::SplitFields(record);
  if (fields.size() < 3 || CheckThreatName(fields[0])) return std::nullopt;
  // The block has no place for the stored count, so it must be the plain decimal number of
  // sub-patterns: with 5 fields only "3" passes, and "03" sends the record to a raw line.
  if (fields[1] != std::to_string(fields.size() - 2)) return std::nullopt;
  std::string out = "threat " + EscapeText(fields[0]) + "\n";
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::string plain = DecodeSubPattern(fields[i]);
    // Decoding and encoding again must give back the stored bytes, or the rebuilt record would
    // differ.
    if (EncodeSubPattern(plain) != fields[i] || CheckSubPattern(plain)) return std::nullopt;
    out += "  " + EscapeText(plain) + "\n";
  }
  return out + "end\n";
}

std::optional<std::string> DigestForm(const std::string& record,
                                      std::unordered_map<std::string, int>& seen) {
  const auto fields = db::SplitFields(record);
  if (fields.size() != 3 || !fields[1].empty() || !IsMd5(fields[2]) || CheckThreatName(fields[0])) {
    return std::nullopt;
  }
  // A repeated digest compiles only as a raw record.
  if (!seen.emplace(ToLower(fields[2]), 0).second) return std::nullopt;
  return std::string(fields[2]) + "  " + EscapeText(fields[0]) + "\n";
}

}  // namespace

std::string DecompileRecords(const DecompileInput& input) {
  std::string out = "# " + std::string(KindName(input.kind)) +
                    " database in source form (vyrdb dump)\nkind " +
                    std::string(KindName(input.kind)) + "\n";
  if (!input.signature.empty()) out += "signature " + EscapeText(input.signature) + "\n";
  if (input.version) out += "version " + std::to_string(*input.version) + "\n";
  if (input.patternCount != DefaultPatternCount(input.records.size())) {
    out += "pattern-count " + std::to_string(input.patternCount) + "\n";
  }
  if (static_cast<std::size_t>(input.recordCount) != input.records.size() ||
      input.recordCount < 0) {
    out += "record-count " + std::to_string(input.recordCount) + "\n";
  }
  std::unordered_map<std::string, int> digests;
  for (std::size_t i = 0; i < input.records.size(); ++i) {
    const std::string& record = input.records[i];
    auto form = input.kind == DatabaseKind::kMain ? BlockForm(record) : DigestForm(record, digests);
    // An empty record gets a bare "raw", with no space after it.
    if (!form) form = record.empty() ? "raw\n" : "raw " + EscapeText(record) + "\n";
    // Main records stand apart; digest lines form one list.
    if (i == 0 || input.kind == DatabaseKind::kMain) out += "\n";
    out += *form;
  }
  return out;
}

// One non-empty record of another shape decides for main. Empty records do not count, and a
// database with nothing else is main as well.
DatabaseKind GuessKind(const std::vector<std::string>& records) {
  bool any = false;
  for (const std::string& record : records) {
    if (record.empty()) continue;
    const auto fields = db::SplitFields(record);
    if (fields.size() != 3 || !IsMd5(fields[2])) return DatabaseKind::kMain;
    any = true;
  }
  return any ? DatabaseKind::kProcess : DatabaseKind::kMain;
}

}  // namespace vyr::tools
