// The database compiler on arbitrary source text. A source either compiles
// or is refused with SourceErrors naming lines of the text, in order. What
// compiles must build into a database, dump and compile again to the same
// contents, and each record it writes as a threat block must read, through
// the interpreter's grammar, as the block was written: its name, a count
// equal to its sub-patterns, and sub-patterns the interpreter evaluates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/db_preamble.h"
#include "common/text.h"
#include "engine/db/db_writer.h"
#include "engine/patterns/record_grammar.h"
#include "tools/vyrdb/decompiler.h"
#include "tools/vyrdb/escapes.h"
#include "tools/vyrdb/source_compiler.h"
#include "tools/vyrdb/subpattern_check.h"

namespace {

using namespace vyr;
using namespace vyr::tools;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckRefusal(const SourceErrors& refusal, std::string_view text) {
  const auto& errors = refusal.errors();
  Require(!errors.empty());
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    Require(errors[i].line >= 0 && errors[i].line <= lines);
    Require(i == 0 || errors[i - 1].line <= errors[i].line);
  }
}

// A record of checked sub-patterns is one the dump writes as a threat block.
bool IsBlock(const std::vector<std::string_view>& fields) {
  if (fields.size() < 3 || CheckThreatName(fields[0])) return false;
  if (fields[1] != std::to_string(fields.size() - 2)) return false;
  return std::all_of(fields.begin() + 2, fields.end(), [](std::string_view stored) {
    const std::string plain = DecodeSubPattern(stored);
    return EncodeSubPattern(plain) == stored && !CheckSubPattern(plain);
  });
}

void CheckInterpreterReading(const std::string& record) {
  const std::vector<std::string_view> fields = grammar::SplitFields(record);
  if (!IsBlock(fields)) return;
  std::string storage;
  const grammar::Record read = grammar::SplitRecord(record, storage);
  Require(read.name == fields[0]);
  Require(ParseLeadingDecimal(read.countText) == static_cast<int32_t>(read.fields.size()));
  for (std::size_t i = 0; i < read.fields.size(); ++i) {
    const std::string sub = grammar::PrepareSubPattern(read.fields[i]);
    Require(sub == DecodeSubPattern(fields[i + 2]));
    Require(grammar::HoldsHeader(sub));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A sub-pattern the checker accepts is one the interpreter evaluates.
  if (!CheckSubPattern(text)) Require(grammar::HoldsHeader(text) && TrimWhite(text) == text);

  db::DatabaseContents contents;
  try {
    contents = CompileSource(text, "fuzz.src");
  } catch (const SourceErrors& refusal) {
    CheckRefusal(refusal, text);
    return 0;
  }
  (void)db::BuildDatabase(contents);  // throws for contents it cannot carry

  const std::optional<PreambleInfo> preamble = ParsePreamble(contents.preamble);
  Require(preamble.has_value());
  DecompileInput dump;
  dump.kind = preamble->kind;
  dump.signature = contents.signature;
  dump.patternCount = contents.patternCount;
  dump.recordCount = contents.recordCount;
  dump.records = contents.records;
  const db::DatabaseContents again = CompileSource(DecompileRecords(dump), "dump.src");
  Require(again.records == contents.records && again.signature == contents.signature &&
          again.patternCount == contents.patternCount && again.recordCount == contents.recordCount);

  if (preamble->kind == DatabaseKind::kMain) {
    for (const std::string& record : contents.records) CheckInterpreterReading(record);
  }
  return 0;
}
