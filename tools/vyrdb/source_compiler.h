// The readable source form of signature databases: what signature authors
// write and what vyrdb compiles into database files (decompiler.h turns them
// back into it). The checker (subpattern_check.h) rejects everything the
// engine would silently ignore or misread, so a database built from a clean
// source holds no dead records.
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
// Every text may hold the escapes of escapes.h.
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

}  // namespace vyr::tools
