// The readable source form of signature databases: what signature authors
// write, what vyrdb compiles into database files and what it decompiles them
// back into. The checker rejects everything the engine would silently ignore
// or misread, so a database built from a clean source holds no dead records.
//
// Source lines (docs/database-source.md has the full description):
//
//   # comment                       whole lines only
//   kind main | kind process        before the first record
//   signature TEXT
//   version N                       the database's version (default: its build time)
//   pattern-count N / record-count N   header overrides, for odd test files
//   threat NAME                     a main record: one sub-pattern per line,
//     SUBPATTERN                    closed by "end"; an optional "count N"
//     count N                       line must agree with the sub-patterns
//   end
//   MD5 NAME                        a process record
//   raw TEXT                        one exact record, not checked
//
// Escapes, in every text: \<HH> (two hex digits) is that byte; \<SEP> (0x01),
// \<TAB>, \<SP> and \<BS> (backslash) are aliases. Any other backslash is an
// ordinary character, so paths and key names are written as they are.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/db_preamble.h"
#include "engine/db/db_writer.h"
#include "engine/patterns/record_grammar.h"

namespace vyr::tools {

// One problem in a source, at a line (0: the file as a whole, or an option).
struct SourceError {
  std::string file;
  int line = 0;
  std::string message;
  // "file:line: message", or "file: message" for line 0.
  std::string ToString() const;
};

// Thrown by CompileSource with every problem found, in line order.
class SourceErrors : public std::runtime_error {
 public:
  explicit SourceErrors(std::vector<SourceError> errors);
  const std::vector<SourceError>& errors() const { return errors_; }

 private:
  std::vector<SourceError> errors_;
};

// Settings from the command line; each set one wins over the source's line.
struct CompileOptions {
  std::optional<DatabaseKind> kind;  // must agree with a "kind" line
  std::optional<std::string> signature;
  std::optional<int32_t> patternCount;
  std::optional<int32_t> recordCount;
  std::time_t buildTime = 0;        // written into the preamble
  std::optional<uint64_t> version;  // wins over a "version" line
  std::size_t blockBytes = 64 * 1024;
};

/// @brief Parses and checks a source text.
/// @param fileName names the source in error messages.
/// @return the contents ready for vyr::db::BuildDatabase, which will not throw
///         for them. Without overrides the pattern count is the number of the
///         last record (the loaders read records 0..P) and the record count is
///         the number of records.
/// @param warnings when not null, receives the warnings, in line order: sound
///        sub-patterns that touch what the engine never removes (the system's
///        own files, the well-known folders, the standard keys); they are built
///        all the same. Filled also when the source has errors.
/// @throws SourceErrors listing every problem found.
db::DatabaseContents CompileSource(std::string_view text, std::string_view fileName,
                                   const CompileOptions& options = {},
                                   std::vector<SourceError>* warnings = nullptr);

// The pattern count that makes the loaders read exactly `records` records.
int32_t DefaultPatternCount(std::size_t records);

// What a database file holds, as the decompiler needs it.
struct DecompileInput {
  DatabaseKind kind = DatabaseKind::kMain;
  std::string signature;  // plain text of the signature field, spaces kept
  int32_t patternCount = 0;
  int32_t recordCount = 0;
  std::vector<std::string> records;  // plain records, as the reader hands them over
  std::optional<uint64_t> version;   // from the preamble: written as a "version" line
};

/// @brief Writes records back in source form. Records the checker accepts come
/// out as blocks or digest lines, all others as "raw" lines, so compiling the
/// result gives the same records and header values again.
std::string DecompileRecords(const DecompileInput& input);

// Process databases hold three fields with an MD5 last; anything else is main.
DatabaseKind GuessKind(const std::vector<std::string>& records);

// ---- Pieces of the format, shared with the tests and the info command ----

// The named escapes; any other is \<HH>.
struct EscapeAlias {
  std::string_view name;
  char byte;
};
inline constexpr EscapeAlias kEscapeAliases[] = {
    {"SEP", grammar::kSeparator}, {"TAB", '\t'}, {"SP", ' '}, {"BS", '\\'}};

// Decodes the escapes of one source text. On failure returns nullopt and sets
// `error` (an unknown or unterminated escape, a NUL byte).
std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error);

// Source form of a text: escapes for control bytes, bytes above 0x7E, white
// space at either end and a backslash before "<". DecodeEscapes inverts it.
std::string EscapeText(std::string_view bytes);

// A sub-pattern as the engine reads it (with 0x01 bytes) to its stored form
// ("$", 0x03, "$" for each 0x01), and back the way the engine replaces them
// (both the record grammar's).
std::string EncodeSubPattern(std::string_view plain);
std::string DecodeSubPattern(std::string_view stored);

// Checks one sub-pattern as the engine reads it, through the interpreter's
// own grammar; nullopt when it is sound, else what is wrong with it.
std::optional<std::string> CheckSubPattern(std::string_view plain);

// Checks a threat name; nullopt when it is sound.
std::optional<std::string> CheckThreatName(std::string_view name);

// True for 32 hexadecimal digits.
bool IsMd5(std::string_view text);

}  // namespace vyr::tools
