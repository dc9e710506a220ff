/*
 * Compiles the source form of a signature database into the contents the database writer takes.
 * One pass goes over the lines: outside a threat block a line is a header setting, a raw record, a
 * digest or the start of a block, and inside one it is a sub-pattern, a count or the end. Errors
 * are collected with their line numbers instead of stopping the pass, and Finish throws them
 * together. Command-line options win over the matching source lines, and defaults fill what
 * neither gives. Finish must come after the last line, since the record counts depend on all
 * records.
 */
#include "tools/vyrdb/source_compiler.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/scramble.h"
#include "common/text.h"
#include "engine/db/db_format.h"
#include "engine/patterns/record_grammar.h"
#include "tools/vyrdb/escapes.h"
#include "tools/vyrdb/protected_warnings.h"
#include "tools/vyrdb/source_text.h"
#include "tools/vyrdb/subpattern_check.h"

namespace vyr::tools {

namespace {

using grammar::kSeparator;

// Numbers on "count", "pattern-count" and "record-count" lines: more digits
// than any header field can hold, few enough to read exactly.
constexpr std::size_t kCountDigits = 12;
// A "version" line: what the preamble holds.
constexpr std::size_t kDatabaseVersionDigits = 18;

// Both count fields are 8 bytes; the scrambled text must fit, whatever the key.
bool FitsCountField(int64_t value) {
  // Measures the scrambled text and not the digits, because text of odd length is padded.
  return ScrambleText(std::to_string(value), PadMode::kSpace).size() <= db::kPatternCountSize;
}

// Why a record does not survive the scrambler, as the writer would refuse it.
std::string RoundTripProblem(const std::string& record) {
  // Called only for a record that failed the round trip, so the last message is reached by ruling
  // out white space at both ends.
  if (!record.empty() && IsWhite(record.front())) {
    return "the record begins with white space, which the reader removes";
  }
  if (!record.empty() && IsWhite(record.back())) {
    return "the record ends with white space, which the reader removes";
  }
  return "the record ends in \"&DEL&\", which the reader removes";
}

// ---- The compiler: one pass over the lines ----

class Compiler {
 public:
  // `options` is kept by reference and must outlive the compiler, while the file name is copied.
  Compiler(std::string_view fileName, const CompileOptions& options)
      : file_(fileName), options_(options) {}

  void Line(int line, std::string_view raw);
  db::DatabaseContents Finish();
  // Moves the warnings out, so it is meant to be called once. The stable sort keeps the order of
  // several warnings on one line.
  std::vector<SourceError> TakeWarnings() {
    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const SourceError& a, const SourceError& b) { return a.line < b.line; });
    return std::move(warnings_);
  }

 private:
  // What is known of the threat block being read; it becomes a record only when the block closes.
  struct Block {
    int line = 0;
    int lastLine = 0;  // of the last sub-pattern
    std::string name;
    // False once the name has been reported as bad or the block as misplaced; CloseBlock then
    // drops the block without a second message.
    bool nameOk = true;
    bool patternFailed = false;  // its count cannot be judged then
    std::vector<std::string> stored;
    // 0 until a count line is seen; `count` means nothing before that.
    int countLine = 0;
    int64_t count = -1;
  };

  void Error(int line, std::string message) {
    errors_.push_back({file_, line, std::move(message)});
  }
  // The command line wins, then the kind line, then main. A kind line is accepted only before the
  // first record, so the answer stays the same for all records.
  DatabaseKind Kind() const {
    if (options_.kind) return *options_.kind;
    return kind_.value_or(DatabaseKind::kMain);
  }
  // Reports a bad escape itself, so callers only have to skip the line on nullopt.
  std::optional<std::string> Decode(int line, std::string_view text) {
    std::string error;
    auto decoded = DecodeEscapes(text, error);
    if (!decoded) Error(line, error);
    return decoded;
  }
  // Relies on lines counting from 1, with 0 for "not seen". Returns true for the first line only,
  // whose number stays in `seenAt` for the messages about later ones.
  bool Once(int line, int& seenAt, std::string_view what) {
    if (seenAt != 0) {
      Error(line, std::string(what) + " already given at line " + std::to_string(seenAt));
      return false;
    }
    seenAt = line;
    return true;
  }
  void TopLevel(int line, std::string_view keyword, std::string_view rest);
  void InBlock(int line, std::string_view text, std::string_view keyword, std::string_view rest);
  void CloseBlock();
  void AddRecord(std::string record, int firstLine, int lastLine);
  std::optional<int64_t> ParseNumber(int line, std::string_view text, std::string_view what);

  std::string file_;
  const CompileOptions& options_;
  std::vector<SourceError> errors_;
  std::vector<SourceError> warnings_;
  std::optional<DatabaseKind> kind_;
  int kindLine_ = 0, signatureLine_ = 0, patternCountLine_ = 0, recordCountLine_ = 0,
      versionLine_ = 0;
  std::optional<uint64_t> version_;
  std::string signature_;
  std::optional<int64_t> patternCount_, recordCount_;
  // Set by the first threat, raw or digest line, good or bad; from then on the kind is fixed.
  bool recordsStarted_ = false;
  // Holds a value only between "threat" and its "end", and so decides whether a line goes to
  // InBlock or TopLevel.
  std::optional<Block> block_;
  std::unordered_map<std::string, int> digestLines_;  // lower-case digest -> line
  std::vector<std::string> records_;
};

std::optional<int64_t> Compiler::ParseNumber(int line, std::string_view text,
                                             std::string_view what) {
  const bool negative = text.starts_with('-');
  // The sign is cut off before the digits are parsed: "-12" is read as 12 and then negated. Twelve
  // digits are far within 64 bits, so the negation cannot overflow.
  const std::optional<int64_t> value = ParseDigits(Tail(text, negative ? 1 : 0), kCountDigits);
  if (!value) {
    Error(line, std::string(what) + " \"" + std::string(text) + "\" is not a decimal number");
    return std::nullopt;
  }
  return negative ? -*value : *value;
}

void Compiler::Line(int line, std::string_view raw) {
  const std::string_view text = TrimWhite(raw);
  // "#" starts a comment only at the beginning of a line; later in a line it belongs to the text.
  if (text.empty() || text.front() == '#') return;
  std::size_t end = 0;
  while (end < text.size() && !IsWhite(text[end])) ++end;
  const std::string_view keyword = text.substr(0, end);
  const std::string_view rest = TrimWhite(text.substr(end));
  if (block_) {
    // InBlock also gets the whole line, because a sub-pattern is not split into keyword and rest.
    InBlock(line, text, keyword, rest);
  } else {
    TopLevel(line, keyword, rest);
  }
}

// The order of the tests matters: the fixed keywords come first, and only then is any other line
// of a process source taken for a digest line.
void Compiler::TopLevel(int line, std::string_view keyword, std::string_view rest) {
  if (keyword == "kind") {
    const auto kind = KindFromName(rest);
    if (!kind) {
      Error(line, "kind \"" + std::string(rest) + "\" is neither main nor process");
    } else if (recordsStarted_) {
      Error(line, "the kind line must come before the first record");
    } else if (Once(line, kindLine_, "kind")) {
      // Kept even when it contradicts the command line; the error below stops the build in any
      // case.
      kind_ = kind;
      if (options_.kind && *options_.kind != *kind) {
        Error(line, "the source is kind " + std::string(KindName(*kind)) +
                        " but the command line asks for kind " +
                        std::string(KindName(*options_.kind)));
      }
    }
  } else if (keyword == "signature") {
    // Decoding comes first, so a signature line with a bad escape does not count as given.
    if (auto decoded = Decode(line, rest); decoded && Once(line, signatureLine_, "signature")) {
      signature_ = *decoded;
    }
  } else if (keyword == "version") {
    const std::optional<int64_t> value = ParseDigits(rest, kDatabaseVersionDigits);
    if (!value) {
      Error(line, "version \"" + std::string(rest) + "\" is not a number of 1 to 18 digits");
    } else if (Once(line, versionLine_, "version")) {
      // Eighteen digits stay below 2^63, so the value passes through int64_t unharmed.
      version_ = static_cast<uint64_t>(*value);
    }
  } else if (keyword == "pattern-count" || keyword == "record-count") {
    const bool pattern = keyword == "pattern-count";
    const auto value = ParseNumber(line, rest, keyword);
    if (value && Once(line, pattern ? patternCountLine_ : recordCountLine_, keyword)) {
      (pattern ? patternCount_ : recordCount_) = *value;
    }
  } else if (keyword == "threat") {
    recordsStarted_ = true;
    // The block is opened even when it is misplaced or its name is bad. Its lines are then still
    // read as block lines, instead of each causing an error of its own at top level.
    block_ = Block{};
    block_->line = block_->lastLine = line;
    if (Kind() == DatabaseKind::kProcess) {
      Error(line, "threat blocks belong in main databases; this source is kind process");
      block_->nameOk = false;
    } else if (auto name = Decode(line, rest)) {
      block_->name = *name;
    } else {
      block_->nameOk = false;
    }
  } else if (keyword == "raw") {
    recordsStarted_ = true;
    // A raw record skips the name and sub-pattern checks; only the round trip through the
    // scrambler is tested.
    if (auto record = Decode(line, rest)) AddRecord(*record, line, line);
  } else if (keyword == "end" || keyword == "count") {
    Error(line, Quoted(keyword) + " outside a threat block");
  } else if (Kind() == DatabaseKind::kProcess) {
    recordsStarted_ = true;
    if (!IsMd5(keyword)) {
      Error(line, "malformed MD5 \"" + std::string(keyword) +
                      "\" (a digest line is 32 hexadecimal digits and a threat name)");
      return;
    }
    auto name = Decode(line, rest);
    if (!name) return;
    if (auto problem = CheckThreatName(*name)) {
      Error(line, *problem);
      return;
    }
    // Lower case makes two spellings of one digest count as the same. For a duplicate, emplace
    // leaves the first entry in place, which gives the line number for the message.
    const auto [it, added] = digestLines_.emplace(ToLower(keyword), line);
    if (!added) {
      Error(line, "digest already listed at line " + std::to_string(it->second) +
                      "; the later name would replace the earlier one");
      return;
    }
    // The record is the name, an empty field and the digest, with the digest in the case it was
    // written in.
    AddRecord(*name + kSeparator + kSeparator + std::string(keyword), line, line);
  } else if (IsMd5(keyword)) {
    // From here on the line is wrong in any case, and the tests only choose the most helpful
    // message. The digest test comes before the digit test because a digest can begin with a
    // digit.
    Error(line, "digest lines belong in process databases (add \"kind process\")");
  } else if (!keyword.empty() && IsDigit(keyword.front())) {
    Error(line, "sub-pattern outside a threat block");
  } else {
    Error(line, "unknown keyword \"" + std::string(keyword) + "\"");
  }
}

void Compiler::InBlock(int line, std::string_view text, std::string_view keyword,
                       std::string_view rest) {
  if (keyword == "end") {
    if (!rest.empty()) Error(line, "\"end\" takes nothing after it");
    // Text after "end" is an error, but the block still closes, so the following lines are read at
    // the right level.
    CloseBlock();
    return;
  }
  if (keyword == "threat") {
    Error(block_->line,
          "threat block has no \"end\" before the next one at line " + std::to_string(line));
    // The old block is closed first, which reports its own problems and clears `block_`; TopLevel
    // then opens the new block from this same line.
    CloseBlock();
    TopLevel(line, keyword, rest);
    return;
  }
  if (keyword == "count") {
    const auto value = ParseNumber(line, rest, "count");
    // The line is remembered in the block, so each block may have one count of its own.
    if (value && Once(line, block_->countLine, "count")) block_->count = *value;
    return;
  }
  block_->lastLine = line;
  // The whole line is decoded, since its first word is part of the sub-pattern.
  const auto plain = Decode(line, text);
  std::optional<std::string> problem;
  if (plain) problem = CheckSubPattern(*plain);
  std::string stored = plain ? EncodeSubPattern(*plain) : std::string();
  // What the interpreter will make of the stored form must be what was written.
  if (plain && !problem && grammar::PrepareSubPattern(stored) != *plain) {
    problem =
        "the bytes \"$\", 0x03, \"$\" here would read as the separator 0x01 (write \\<SEP> "
        "for it)";
  }
  if (problem) Error(line, *problem);
  if (!plain || problem) {
    // The pattern is missing from `stored`, so the number of stored patterns no longer says how
    // many were written.
    block_->patternFailed = true;
    return;
  }
  // Asked only for accepted sub-patterns, as ProtectedObjectWarnings requires. A warning does not
  // keep the sub-pattern out of the record.
  for (std::string& warning : ProtectedObjectWarnings(*plain)) {
    warnings_.push_back({file_, line, std::move(warning)});
  }
  block_->stored.push_back(std::move(stored));
}

// Needs an open block. The block is moved out and `block_` reset first, so that every return below
// leaves the compiler at top level.
void Compiler::CloseBlock() {
  Block block = std::move(*block_);
  block_.reset();
  if (!block.nameOk) return;
  bool ok = true;
  if (auto problem = CheckThreatName(block.name)) {
    Error(block.line, *problem);
    ok = false;
  }
  const int64_t patterns = static_cast<int64_t>(block.stored.size());
  // The name has been checked by now, but the count must not be: with three patterns written, one
  // of them bad, a correct "count 3" would be compared with 2.
  if (block.patternFailed) return;
  // The count line is optional and only cross-checked. An empty block is left to the next test, so
  // it gets one message and not two.
  if (patterns > 0 && block.countLine != 0 && block.count != patterns) {
    Error(block.countLine, "count " + std::to_string(block.count) + " disagrees with the " +
                               std::to_string(patterns) + " sub-pattern" +
                               (patterns == 1 ? "" : "s") + " of this record");
    ok = false;
  }
  if (patterns == 0) {
    Error(block.line, "record \"" + block.name + "\" has no sub-patterns and can never match");
    ok = false;
  }
  if (!ok) return;
  // A block "Foo" with two sub-patterns becomes Foo, 2 and the two stored forms, separated by
  // 0x01.
  std::string record = block.name + kSeparator + std::to_string(patterns);
  for (const std::string& stored : block.stored) record += kSeparator + stored;
  AddRecord(std::move(record), block.line, block.lastLine);
}

void Compiler::AddRecord(std::string record, int firstLine, int lastLine) {
  if (!db::RoundTripsThroughScrambler(record)) {
    const std::string problem = RoundTripProblem(record);
    // White space at the front belongs to the first line of the record; the other problems concern
    // its end and so its last line.
    Error(!record.empty() && IsWhite(record.front()) ? firstLine : lastLine, problem);
    return;
  }
  records_.push_back(std::move(record));
}

// Closes what is open, settles the header fields and throws SourceErrors if any line or field was
// bad. The records are moved out, so the compiler is spent afterwards.
db::DatabaseContents Compiler::Finish() {
  if (block_) {
    Error(block_->line, "threat block has no \"end\" before the end of the file");
    // Closing the unfinished block also reports problems with its name and count in the same run.
    CloseBlock();
  }
  db::DatabaseContents contents;
  contents.signature = options_.signature.value_or(signature_);
  if (ScrambleText(contents.signature, PadMode::kSpace).size() > db::kSignatureSize) {
    Error(options_.signature ? 0 : signatureLine_,
          "signature \"" + contents.signature + "\" does not fit the 26-byte header field");
  }

  // Takes the option, else the source line, else the fallback. The value stays 64 bits wide until
  // it has passed both checks, so an oversized number is reported instead of being cut off by the
  // cast.
  const auto count = [&](const std::optional<int32_t>& option, const std::optional<int64_t>& line,
                         int lineNo, int64_t fallback, std::string_view what) -> int32_t {
    const int64_t value = option ? *option : line.value_or(fallback);
    if (!FitsCountField(value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      Error(option ? 0 : lineNo, std::string(what) + " " + std::to_string(value) +
                                     " does not fit the 8-byte header field");
      // The 0 is not used: the error just added makes Finish throw below.
      return 0;
    }
    return static_cast<int32_t>(value);
  };
  contents.patternCount = count(options_.patternCount, patternCount_, patternCountLine_,
                                DefaultPatternCount(records_.size()), "pattern count");
  contents.recordCount = count(options_.recordCount, recordCount_, recordCountLine_,
                               static_cast<int64_t>(records_.size()), "record count");

  // Errors can arise out of line order, since a block's name and count are judged only when it
  // closes; sorting puts them back in the order of the source.
  if (!errors_.empty()) {
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const SourceError& a, const SourceError& b) { return a.line < b.line; });
    throw SourceErrors(std::move(errors_));
  }
  contents.preamble = MakePreamble(
      Kind(), options_.buildTime,
      options_.version.value_or(version_.value_or(DefaultDatabaseVersion(options_.buildTime))));
  contents.blockBytes = options_.blockBytes;
  contents.records = std::move(records_);
  return contents;
}

}  // namespace

std::string SourceError::ToString() const {
  // Line numbers start at 1; anything lower means the problem has no source line.
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

// what() holds the first error only. The base class is initialized before `errors_`, so the front
// element is read before the vector is moved.
SourceErrors::SourceErrors(std::vector<SourceError> errors)
    : std::runtime_error(errors.empty() ? std::string("source errors") : errors.front().ToString()),
      errors_(std::move(errors)) {}

// The pattern count is the index of the last record, since the loaders read records 0 to the
// count: 5 records give 4, and 1 record gives 0, the same as none. The result is capped at the
// largest int32_t.
int32_t DefaultPatternCount(std::size_t records) {
  if (records == 0) return 0;
  return static_cast<int32_t>(
      std::min<std::size_t>(records - 1, std::numeric_limits<int32_t>::max()));
}

db::DatabaseContents CompileSource(std::string_view text, std::string_view fileName,
                                   const CompileOptions& options,
                                   std::vector<SourceError>* warnings) {
  Compiler compiler(fileName, options);
  // A byte order mark from an editor is not part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line = 0;
  std::size_t start = 0;
  // A final line break does not add an empty last line, and a last line without one is still read.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    compiler.Line(++line, text.substr(start, end - start));
    start = end + 1;
  }
  // Taken before Finish, which may throw, so the caller gets the warnings even when the source has
  // errors. Finish adds no warnings of its own.
  if (warnings) *warnings = compiler.TakeWarnings();
  return compiler.Finish();
}

}  // namespace vyr::tools
