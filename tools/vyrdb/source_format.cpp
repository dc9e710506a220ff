#include "tools/vyrdb/source_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "common/registry_roots.h"
#include "common/scramble.h"
#include "common/text.h"
#include "engine/db/db_format.h"
#include "engine/patterns/record_grammar.h"
#include "engine/system/location.h"
#include "tools/vyrdb/protected_warnings.h"

namespace vyr::tools {

namespace {

using grammar::kContainsMarker;
using grammar::kDigestMarker;
using grammar::kFolderToken;
using grammar::kKeyMarker;
using grammar::kLinkMarker;
using grammar::kReplacementMarker;
using grammar::kSeparator;
using grammar::kUserKeyMarker;
using grammar::kValueMarker;
using grammar::Slot;

constexpr int kLastLocation = kLocationCount - 1;
constexpr std::size_t kNameLimit = 256;  // names of this many bytes do not fit threatName
// Numbers on "count", "pattern-count" and "record-count" lines: more digits
// than any header field can hold, few enough to read exactly.
constexpr std::size_t kCountDigits = 12;
// A "version" line: what the preamble holds.
constexpr std::size_t kDatabaseVersionDigits = 18;

// Takes either letter case and gives -1 for anything that is not a hexadecimal digit, so callers
// must test for >= 0 before doing arithmetic with the result.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The parameter must be unsigned: with a signed char, a byte above 0x7F would shift to a negative
// index. For 0xA3 the indexes are 10 and 3, giving "A3".
std::string Hex2(unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// A character as a message shows it.
std::string Shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
  return "byte 0x" + Hex2(b);
}

bool Contains(std::string_view s, std::string_view what) {
  return s.find(what) != std::string_view::npos;
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// ---- Sub-pattern checks: one function per concern, each returning the
// first problem it sees. Every field is taken from the sub-pattern the way
// the interpreter takes it (the record grammar); the checks say where that
// reading would differ from what the author wrote, or find nothing. ----

using Problem = std::optional<std::string>;

// Must run before the checks that read header positions, since they index the sub-pattern without
// a bounds test of their own. The text must not be empty here, because the message reads its first
// character.
Problem CheckHeaderWidth(std::string_view s, std::size_t width) {
  if (s.size() < width) {
    return "kind " + std::string(1, s[0]) + " needs a " + std::to_string(width) +
           "-character header before its body; this sub-pattern has " + std::to_string(s.size()) +
           " character" + (s.size() == 1 ? "" : "s");
  }
  return std::nullopt;
}

// A one-character flag: any other character would read as 0.
Problem CheckDigit(std::string_view s, Slot slot, std::string_view what) {
  if (!grammar::HoldsDigits(s, slot)) {
    return std::string(what) + " at position " + std::to_string(slot.pos) + " is " +
           Shown(s[slot.pos]) + ", not a digit";
  }
  return std::nullopt;
}

// Two location digits naming one of the well-known folders.
Problem CheckLocation(std::string_view s, Slot slot, std::string_view what) {
  if (!grammar::HoldsDigits(s, slot)) {
    return std::string(what) + " \"" + std::string(s.substr(slot.pos, slot.len)) +
           "\" is not two digits (locations are 00 to " + std::to_string(kLastLocation) + ")";
  }
  // The digit test above leaves a value from 0 to 99, so the upper bound is the one limit still to
  // check.
  const int32_t location = grammar::HeaderField(s, slot);
  if (location > kLastLocation) {
    return std::string(what) + " " + std::to_string(location) + " is above " +
           std::to_string(kLastLocation) + " and resolves to no folder";
  }
  return std::nullopt;
}

// Folder tokens: where the kind expands them they must be complete and lie in
// the body; elsewhere they would be taken literally.
Problem CheckFolderTokens(std::string_view s, bool expanded, std::size_t headerWidth) {
  // The search resumes one character after each hit, not after the whole token, so a second token
  // start inside a malformed one is still found and checked.
  for (std::size_t p = s.find(kFolderToken); p != std::string_view::npos;
       p = s.find(kFolderToken, p + 1)) {
    if (!expanded) {
      return "folder tokens (" + std::string(kFolderToken) +
             ") are expanded only in kind 1 and 802 sub-patterns; here it would be taken "
             "literally";
    }
    if (p < headerWidth) return "folder token inside the sub-pattern's header";
    const grammar::FolderToken token = grammar::ReadFolderToken(s, p);
    // A token cut off by the end of the text must be refused before its location and flag
    // positions are read below.
    if (token.size < grammar::kFolderTokenSize) {
      return Quoted(kFolderToken) + " needs two location digits and a flag digit after it";
    }
    if (auto problem = CheckLocation(s, token.LocationSlot(), "folder token location")) {
      return problem;
    }
    const char flag = s[token.FlagSlot().pos];
    if (flag != '0' && flag != '1') {
      return "folder token flag is " + Shown(flag) + "; it must be 0 (keep \\) or 1 (\\ becomes /)";
    }
  }
  return std::nullopt;
}

// An expected text that is the bare marker: the probes compare it literally.
Problem CheckMatchText(std::string_view text, std::string_view what) {
  // Refuses the marker with nothing behind it, but lets an empty text pass. CheckMarkedBody, where
  // an empty text is wrong, tests for that itself before calling this.
  if (text == kContainsMarker) {
    return "nothing follows " + Quoted(kContainsMarker) + " in the " + std::string(what);
  }
  return std::nullopt;
}

// The registry fields of kind 1 and sub-kind 802, split by the interpreter's
// split, with the markers each field mode needs.
Problem CheckRegistryFields(std::string_view s, Slot modeSlot, bool userKeyMarker) {
  const std::string_view body = grammar::Body(s);
  const int32_t mode = grammar::HeaderField(s, modeSlot);
  // The digit test matters as well as the range: a letter in this slot would read as 0 and quietly
  // select field mode 0.
  if (!grammar::HoldsDigits(s, modeSlot) || !grammar::IsFieldMode(mode)) {
    return "field mode " + Shown(s[modeSlot.pos]) + " is not 0, 1 or 2";
  }
  // Records which markers the split met. The fields alone would not tell a missing marker from one
  // that is present with nothing after it.
  grammar::RegistryMarkers found;
  const grammar::RegistryFields f = grammar::SplitRegistryFields(body, mode, &found);
  const std::string& key = f.keyPath;
  const auto holdsLaterMarker = [](std::string_view field) {
    return Contains(field, kValueMarker) || Contains(field, kReplacementMarker);
  };
  const std::string later = Quoted(kValueMarker) + " and " + Quoted(kReplacementMarker);
  // The mode is already known to be valid, so the default branch is mode 2. Each branch looks for
  // markers left inside a field that the split took whole, which means the author's layout and the
  // interpreter's reading differ.
  switch (mode) {
    case 0:
      if (Contains(key, kKeyMarker) || holdsLaterMarker(key)) {
        return "field mode 0 takes the whole body as the key path, but it holds a marker (" +
               std::string(kKeyMarker) + ", " + std::string(kValueMarker) + " or " +
               std::string(kReplacementMarker) + "): use field mode 1 or 2";
      }
      break;
    case 1:
      if (!found.key) {
        return "field mode 1 needs " + Quoted(kKeyMarker) +
               " between the key path and the value name";
      }
      if (holdsLaterMarker(key) || holdsLaterMarker(f.valueName)) {
        return "field mode 1 takes everything after " + Quoted(kKeyMarker) +
               " as the value name; " + later + " need field mode 2";
      }
      break;
    default:
      if (!found.key) return "field mode 2 needs " + Quoted(kKeyMarker) + " after the key path";
      if (holdsLaterMarker(key)) {
        return "markers out of order: the key path holds " + std::string(kValueMarker) + " or " +
               std::string(kReplacementMarker);
      }
      // A replacement marker still inside the value name has two possible causes, told apart by
      // found.value. Without a value marker, that marker is missing; with one, the replacement
      // marker stands before it.
      if (Contains(f.valueName, kReplacementMarker)) {
        if (!found.value) {
          return Quoted(kReplacementMarker) + " (replacement data) needs " + Quoted(kValueMarker) +
                 " before it";
        }
        return "markers out of order: " + std::string(kReplacementMarker) + " comes before " +
               std::string(kValueMarker);
      }
      break;
  }
  if (key.empty()) return std::string("empty key path");
  if (userKeyMarker && key.back() == '\\') {
    // "...\Run\" would name the autostart key itself, every program's entries.
    return std::string(
        "the key path ends in a backslash: name the key without it, or the value after it");
  }
  if (auto problem = CheckMatchText(f.dataPattern, "expected data")) return problem;
  if (userKeyMarker) {
    // The marker stands for the start of a user key path, so a key path consisting of nothing else
    // names no key below it. The test compares the whole key path, not just its beginning.
    if (key == kUserKeyMarker) {
      return "nothing follows " + Quoted(kUserKeyMarker) + " in the key path";
    }
    if (Contains(f.valueName, kUserKeyMarker) || Contains(f.dataPattern, kUserKeyMarker)) {
      return Quoted(kUserKeyMarker) + " is replaced only in the key path";
    }
  } else if (Contains(body, kUserKeyMarker)) {
    return Quoted(kUserKeyMarker) +
           " is replaced only in kind 1 sub-patterns (802 tries the user's key itself)";
  }
  return std::nullopt;
}

Problem CheckKind1(std::string_view s) {
  // The digit test comes first because a non-digit would read as 0 and be accepted as the first
  // root.
  if (!grammar::HoldsDigits(s, grammar::kRootDigit) ||
      RootFromDigit(grammar::HeaderField(s, grammar::kRootDigit)) == 0) {
    return "root digit " + Shown(s[grammar::kRootDigit.pos]) +
           " is not 0-4 (HKCR, HKCU, HKLM, HKU, HKCC)";
  }
  if (auto problem = CheckDigit(s, grammar::kSweepFlag, "sweep flag")) return problem;
  if (auto problem = CheckFolderTokens(s, true, grammar::HeaderWidth(1))) return problem;
  return CheckRegistryFields(s, grammar::kFieldMode, true);
}

// The sub-kind occupies the first three characters, including the kind digit 8 itself. Of the four
// sub-kinds, 802 alone splits its body into registry fields and expands folder tokens; the others
// take the body as a plain path.
Problem CheckKind8(std::string_view s) {
  const int32_t subKind = grammar::HeaderField(s, grammar::kSubKind);
  if (subKind < grammar::kKeyOrValueViews || subKind > grammar::kSubkeyViews) {
    return "multi-view sub-kind \"" + std::string(s.substr(0, grammar::kSubKind.len)) +
           "\" is not 800 to 803";
  }
  const bool fields = subKind == grammar::kRegistryFieldViews;
  if (auto problem = CheckFolderTokens(s, fields, grammar::HeaderWidth(8))) return problem;
  if (fields) return CheckRegistryFields(s, grammar::kSubKindFieldMode, false);
  const std::string_view body = grammar::Body(s);
  if (body.empty()) return std::string("empty key path");
  if (Contains(body, kUserKeyMarker)) {
    return Quoted(kUserKeyMarker) + " is replaced only in kind 1 sub-patterns";
  }
  // Sub-kind 803 needs nothing beyond a non-empty key path. The remaining two read the body as a
  // path and a name, so they go on to the split below.
  if (subKind == grammar::kSubkeyViews) return std::nullopt;
  // "A\B\C" splits into the path "A\B" and the name "C". A body without a backslash leaves the
  // path empty, and one ending in a backslash leaves the name empty; both are refused, with
  // different messages.
  const grammar::KeyAndName split = grammar::SplitKeyAndName(body);
  if (split.path.empty()) {
    return "sub-kind " + std::to_string(subKind) +
           " needs a key path and a name separated by a backslash";
  }
  if (split.name.empty()) return std::string("empty name after the last backslash");
  return std::nullopt;
}

// Kinds 3 and 4.
Problem CheckSweep(std::string_view s) {
  if (auto problem = CheckFolderTokens(s, false, grammar::HeaderWidth(grammar::KindOf(s)))) {
    return problem;
  }
  if (grammar::Body(s).empty()) {
    return "empty identifier: the sweep would record whole locations that exist everywhere";
  }
  return std::nullopt;
}

// Kinds 5, 6 and 7: relative path (or address) from the end of the header up
// to the marker, and a text after it.
Problem CheckMarkedBody(std::string_view s, std::string_view marker, std::string_view before,
                        std::string_view after) {
  // The order of tests matters: the path and text mean something only once the marker is known to
  // exist and to lie beyond the header. The two description arguments serve the messages and do
  // not affect the split.
  const grammar::MarkedBody b = grammar::SplitMarkedBody(s, marker);
  const std::size_t width = grammar::HeaderWidth(grammar::KindOf(s));
  if (!b.found()) {
    return "kind " + std::string(1, s[0]) + " needs " + Quoted(marker) + " between the " +
           std::string(before) + " and the " + std::string(after);
  }
  if (b.markerAt < width) {
    return Quoted(marker) + " inside the " + std::to_string(width) + "-character header";
  }
  if (b.path.empty()) return "empty " + std::string(before) + " before " + Quoted(marker);
  if (b.text.empty()) return "empty " + std::string(after) + " after " + Quoted(marker);
  return CheckMatchText(b.text, after);
}

// Kinds 2, 5, 6, 7 and 9.
Problem CheckFileKind(std::string_view s) {
  const int32_t kind = grammar::KindOf(s);
  // Kind 7 holds an address and a host name instead of a path below a folder, so it has no
  // location digits to check.
  if (kind != 7) {
    if (auto problem = CheckLocation(s, grammar::kLocation, "location")) return problem;
  }
  if (auto problem = CheckFolderTokens(s, false, grammar::HeaderWidth(kind))) return problem;
  const std::string_view body = grammar::Body(s);
  switch (kind) {
    case 2:
      if (auto problem = CheckDigit(s, grammar::kWalkFlag, "walk flag")) return problem;
      if (body.empty()) {
        return std::string("empty path: it would name the location folder itself");
      }
      return std::nullopt;
    case 5:
      return CheckMarkedBody(s, kLinkMarker, "shortcut path", "URL");
    case 6: {
      if (auto problem = CheckMarkedBody(s, kDigestMarker, "file path", "digest")) return problem;
      // CheckMarkedBody returns a problem or nothing, so the digest has to be split out again
      // here. It is known to be present and non-empty by now.
      const std::string_view digest = grammar::SplitMarkedBody(s, kDigestMarker).text;
      if (!IsMd5(digest)) {
        return "malformed MD5 \"" + std::string(digest) + "\" (32 hexadecimal digits)";
      }
      return std::nullopt;
    }
    case 7:
      return CheckMarkedBody(s, kKeyMarker, "address", "host name");
    default: {  // 9
      if (!grammar::HoldsDigits(s, grammar::kFolderOption) ||
          grammar::HeaderField(s, grammar::kFolderOption) != 0) {
        return "folder entry option \"" +
               std::string(s.substr(grammar::kFolderOption.pos, grammar::kFolderOption.len)) +
               "\" is not defined (only 00 is)";
      }
      // The text after the last backslash is the mask. A body that is empty or ends in a backslash
      // has none, while a mask with no folder before it is accepted.
      if (body.empty() || body.back() == '\\') {
        return std::string("empty file mask after the last backslash");
      }
      return std::nullopt;
    }
  }
}

// Both count fields are 8 bytes; the scrambled text must fit, whatever the key.
bool FitsCountField(int64_t value) {
  return ScrambleText(std::to_string(value), PadMode::kSpace).size() <= db::kPatternCountSize;
}

// Why a record does not survive the scrambler, as the writer would refuse it.
std::string RoundTripProblem(const std::string& record) {
  // Meant for a record that RoundTripsThroughScrambler has refused. It tests the two white-space
  // causes and names the third by elimination, so calling it for an acceptable record would give a
  // false reason.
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
  // Copies the file name but keeps a reference to the options, so the options must outlive the
  // compiler. Lines are then passed in order with numbers starting at 1, and Finish is called once
  // at the end.
  Compiler(std::string_view fileName, const CompileOptions& options)
      : file_(fileName), options_(options) {}

  void Line(int line, std::string_view raw);
  db::DatabaseContents Finish();
  // Moves the list out, so it is for one call. It has to come before Finish, because Finish throws
  // when there are errors and the warnings would be lost with the compiler.
  std::vector<SourceError> TakeWarnings() {
    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const SourceError& a, const SourceError& b) { return a.line < b.line; });
    return std::move(warnings_);
  }

 private:
  // What has been gathered from a threat block between its opening line and its end. Nothing
  // reaches the record list until CloseBlock has judged the whole block.
  struct Block {
    int line = 0;
    int lastLine = 0;  // of the last sub-pattern
    std::string name;
    // False when the opening line has already been reported. CloseBlock then drops the block
    // without a further message.
    bool nameOk = true;
    bool patternFailed = false;  // its count cannot be judged then
    // Sub-patterns in stored form, in source order. CloseBlock joins them unchanged, so any
    // encoding must be done before they are added.
    std::vector<std::string> stored;
    // Zero means that no count line was given, and the number in count is then ignored.
    int countLine = 0;
    int64_t count = -1;
  };

  // Records the problem and returns, so reading continues and one run can report many mistakes. A
  // single entry here is enough to make Finish throw instead of returning contents.
  void Error(int line, std::string message) {
    errors_.push_back({file_, line, std::move(message)});
  }
  // The command-line option wins over the source's kind line, and without either the kind is main.
  // The answer can change when a kind line is read, which is why that line is refused once records
  // have started.
  DatabaseKind Kind() const {
    if (options_.kind) return *options_.kind;
    return kind_.value_or(DatabaseKind::kMain);
  }
  std::optional<std::string> Decode(int line, std::string_view text) {
    std::string error;
    auto decoded = DecodeEscapes(text, error);
    if (!decoded) Error(line, error);
    return decoded;
  }
  // Uses 0 as "not seen yet", which works because line numbers start at 1. A repeat is reported
  // and returns false, so callers keep the first value.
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
  bool recordsStarted_ = false;
  std::optional<Block> block_;
  std::unordered_map<std::string, int> digestLines_;  // lower-case digest -> line
  std::vector<std::string> records_;
};

std::optional<int64_t> Compiler::ParseNumber(int line, std::string_view text,
                                             std::string_view what) {
  const bool negative = text.starts_with('-');
  const std::optional<int64_t> value = ParseDigits(Tail(text, negative ? 1 : 0), kCountDigits);
  if (!value) {
    Error(line, std::string(what) + " \"" + std::string(text) + "\" is not a decimal number");
    return std::nullopt;
  }
  return negative ? -*value : *value;
}

void Compiler::Line(int line, std::string_view raw) {
  // Trimming allows indented source, but it also means that a sub-pattern or name that needs a
  // space at its edge must spell it \<SP>. A # starts a comment only as the first character left
  // after trimming; later in a line it is ordinary text.
  const std::string_view text = TrimWhite(raw);
  if (text.empty() || text.front() == '#') return;
  std::size_t end = 0;
  while (end < text.size() && !IsWhite(text[end])) ++end;
  const std::string_view keyword = text.substr(0, end);
  const std::string_view rest = TrimWhite(text.substr(end));
  // An open block claims the line before any top-level keyword is considered. It receives the full
  // text as well as the split words, because a sub-pattern may contain spaces.
  if (block_) {
    InBlock(line, text, keyword, rest);
  } else {
    TopLevel(line, keyword, rest);
  }
}

void Compiler::TopLevel(int line, std::string_view keyword, std::string_view rest) {
  if (keyword == "kind") {
    const auto kind = KindFromName(rest);
    if (!kind) {
      Error(line, "kind \"" + std::string(rest) + "\" is neither main nor process");
    } else if (recordsStarted_) {
      Error(line, "the kind line must come before the first record");
    } else if (Once(line, kindLine_, "kind")) {
      kind_ = kind;
      if (options_.kind && *options_.kind != *kind) {
        Error(line, "the source is kind " + std::string(KindName(*kind)) +
                        " but the command line asks for kind " +
                        std::string(KindName(*options_.kind)));
      }
    }
  } else if (keyword == "signature") {
    if (auto decoded = Decode(line, rest); decoded && Once(line, signatureLine_, "signature")) {
      signature_ = *decoded;
    }
  } else if (keyword == "version") {
    const std::optional<int64_t> value = ParseDigits(rest, kDatabaseVersionDigits);
    if (!value) {
      Error(line, "version \"" + std::string(rest) + "\" is not a number of 1 to 18 digits");
    } else if (Once(line, versionLine_, "version")) {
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
    const auto [it, added] = digestLines_.emplace(ToLower(keyword), line);
    if (!added) {
      Error(line, "digest already listed at line " + std::to_string(it->second) +
                      "; the later name would replace the earlier one");
      return;
    }
    AddRecord(*name + kSeparator + kSeparator + std::string(keyword), line, line);
  } else if (IsMd5(keyword)) {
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
    CloseBlock();
    return;
  }
  if (keyword == "threat") {
    // Reported at the line that opened the unfinished block. The old block is closed first and the
    // new line is then handled at top level, so reading resumes in step with the next record.
    Error(block_->line,
          "threat block has no \"end\" before the next one at line " + std::to_string(line));
    CloseBlock();
    TopLevel(line, keyword, rest);
    return;
  }
  if (keyword == "count") {
    // The number is just remembered here. It may stand before or after the sub-patterns, so it can
    // be compared with their total only when the block closes.
    const auto value = ParseNumber(line, rest, "count");
    if (value && Once(line, block_->countLine, "count")) block_->count = *value;
    return;
  }
  block_->lastLine = line;
  // Decodes the whole line, not just its first word, so spaces inside a path or name remain part
  // of the sub-pattern.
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
  // A failed decode has already been reported by Decode, so both cases end here. The flag keeps
  // CloseBlock from adding a count error that follows merely from this missing sub-pattern.
  if (!plain || problem) {
    block_->patternFailed = true;
    return;
  }
  // Runs for accepted sub-patterns only, which ProtectedObjectWarnings requires. A warning does
  // not stop the sub-pattern from being stored.
  for (std::string& warning : ProtectedObjectWarnings(*plain)) {
    warnings_.push_back({file_, line, std::move(warning)});
  }
  block_->stored.push_back(std::move(stored));
}

void Compiler::CloseBlock() {
  // The block is taken out and block_ cleared before any check, so every early return below leaves
  // the compiler outside a block. The reset is needed because moving from an optional's value does
  // not empty it.
  Block block = std::move(*block_);
  block_.reset();
  if (!block.nameOk) return;
  bool ok = true;
  // A bad name does not return at once: the count is still compared, so both problems appear in
  // the same run.
  if (auto problem = CheckThreatName(block.name)) {
    Error(block.line, *problem);
    ok = false;
  }
  const int64_t patterns = static_cast<int64_t>(block.stored.size());
  if (block.patternFailed) return;
  // The test for at least one sub-pattern avoids a double report: an empty block gets the clearer
  // message below and not a count mismatch too.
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
  // The count is written from the stored sub-patterns, not from the count line, which serves as a
  // cross-check. A name with two sub-patterns becomes four fields: name, "2", first, second. The
  // order of the sub-patterns is kept.
  std::string record = block.name + kSeparator + std::to_string(patterns);
  for (const std::string& stored : block.stored) record += kSeparator + stored;
  AddRecord(std::move(record), block.line, block.lastLine);
}

void Compiler::AddRecord(std::string record, int firstLine, int lastLine) {
  // The last gate for threat, digest and raw records alike: what the scrambler would alter is
  // refused here. White space at the front is blamed on the first line, and the other causes on
  // the line that supplied the end of the record.
  if (!db::RoundTripsThroughScrambler(record)) {
    const std::string problem = RoundTripProblem(record);
    Error(!record.empty() && IsWhite(record.front()) ? firstLine : lastLine, problem);
    return;
  }
  records_.push_back(std::move(record));
}

db::DatabaseContents Compiler::Finish() {
  if (block_) {
    Error(block_->line, "threat block has no \"end\" before the end of the file");
    CloseBlock();
  }
  db::DatabaseContents contents;
  contents.signature = options_.signature.value_or(signature_);
  if (ScrambleText(contents.signature, PadMode::kSpace).size() > db::kSignatureSize) {
    Error(options_.signature ? 0 : signatureLine_,
          "signature \"" + contents.signature + "\" does not fit the 26-byte header field");
  }

  const auto count = [&](const std::optional<int32_t>& option, const std::optional<int64_t>& line,
                         int lineNo, int64_t fallback, std::string_view what) -> int32_t {
    const int64_t value = option ? *option : line.value_or(fallback);
    if (!FitsCountField(value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      Error(option ? 0 : lineNo, std::string(what) + " " + std::to_string(value) +
                                     " does not fit the 8-byte header field");
      return 0;
    }
    return static_cast<int32_t>(value);
  };
  contents.patternCount = count(options_.patternCount, patternCount_, patternCountLine_,
                                DefaultPatternCount(records_.size()), "pattern count");
  contents.recordCount = count(options_.recordCount, recordCount_, recordCountLine_,
                               static_cast<int64_t>(records_.size()), "record count");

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

// ---- Decompiling ----

std::optional<std::string> BlockForm(const std::string& record) {
  const auto fields = db::SplitFields(record);
  if (fields.size() < 3 || CheckThreatName(fields[0])) return std::nullopt;
  // The count must be spelled exactly as CloseBlock would write it. A stored "02" with two
  // sub-patterns has the right value, but it would come back as "2", so such a record goes out
  // raw.
  if (fields[1] != std::to_string(fields.size() - 2)) return std::nullopt;
  std::string out = "threat " + EscapeText(fields[0]) + "\n";
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::string plain = DecodeSubPattern(fields[i]);
    // Encoding the decoded text again must give the original bytes, and the compiler's checks must
    // accept it. If one sub-pattern fails, the whole record is written raw and the text built so
    // far is dropped.
    if (EncodeSubPattern(plain) != fields[i] || CheckSubPattern(plain)) return std::nullopt;
    out += "  " + EscapeText(plain) + "\n";
  }
  return out + "end\n";
}

std::optional<std::string> DigestForm(const std::string& record,
                                      std::unordered_map<std::string, int>& seen) {
  // Accepts exactly the shape TopLevel builds for a digest line. The map is shared across one dump
  // and its values are unused; a digest is added after the other tests pass, so a record refused
  // earlier does not block a later one.
  const auto fields = db::SplitFields(record);
  if (fields.size() != 3 || !fields[1].empty() || !IsMd5(fields[2]) || CheckThreatName(fields[0])) {
    return std::nullopt;
  }
  // A repeated digest compiles only as a raw record.
  if (!seen.emplace(ToLower(fields[2]), 0).second) return std::nullopt;
  return std::string(fields[2]) + "  " + EscapeText(fields[0]) + "\n";
}

}  // namespace

std::string SourceError::ToString() const {
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

// The base class is built before the member, so the first message is copied while the vector still
// holds its entries. The summary is therefore the first error in the order given, which Finish has
// sorted by line.
SourceErrors::SourceErrors(std::vector<SourceError> errors)
    : std::runtime_error(errors.empty() ? std::string("source errors") : errors.front().ToString()),
      errors_(std::move(errors)) {}

// An escape starts only with a backslash directly followed by "<", so ordinary backslashes in file
// and registry paths need no doubling. On failure the result is empty and error holds the reason;
// on success error is left untouched.
std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\0') {
      error = "a NUL byte, which database texts cannot hold";
      return std::nullopt;
    }
    if (c != '\\' || i + 1 >= text.size() || text[i + 1] != '<') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = text.find('>', i + 2);
    // Without a closing bracket the name stays empty, so it matches no hexadecimal form and the
    // message below calls the escape unterminated.
    const std::string_view name =
        close == std::string_view::npos ? std::string_view() : text.substr(i + 2, close - i - 2);
    std::optional<char> byte;
    // Two hexadecimal digits give a byte, so \<0A> is 0 * 16 + 10 = 10. The two-letter names SP
    // and BS do not clash with this form, since S and P are not hexadecimal digits.
    if (name.size() == 2 && HexValue(name[0]) >= 0 && HexValue(name[1]) >= 0) {
      byte = static_cast<char>(HexValue(name[0]) * 16 + HexValue(name[1]));
    }
    for (const EscapeAlias& alias : kEscapeAliases) {
      if (EqualsNoCase(name, alias.name)) byte = alias.byte;
    }
    if (!byte) {
      // An unterminated escape is shown by its first 12 characters. An unknown one is shown up to
      // its bracket, but never beyond 24, so a bracket far along the line does not flood the
      // message.
      const std::size_t shownSize = close == std::string_view::npos ? 12 : close + 1 - i;
      error = std::string(close == std::string_view::npos ? "unterminated" : "unknown") +
              " escape \"" + std::string(text.substr(i, std::min(shownSize, std::size_t{24}))) +
              "\" (escapes are \\<HH>, \\<SEP>, \\<TAB>, \\<SP> and \\<BS>; a backslash "
              "before \"<\" is written \\<BS>)";
      return std::nullopt;
    }
    if (*byte == '\0') {
      error = "\\<00>: database texts cannot hold a NUL byte";
      return std::nullopt;
    }
    out += *byte;
    i = close + 1;
  }
  return out;
}

std::string EscapeText(std::string_view bytes) {
  // TrimWhite must return a view into the same bytes, because its start is turned into an offset
  // by subtracting pointers. Spaces outside the kept range need an escape, as reading the line
  // back would trim them; those inside stay readable. " a b " becomes "\<SP>a b\<SP>".
  const std::string_view kept = TrimWhite(bytes);
  const auto lead = static_cast<std::size_t>(kept.data() - bytes.data());
  const std::size_t trail = lead + kept.size();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x01) {
      out += "\\<SEP>";
    } else if (b == '\t') {
      out += "\\<TAB>";
    } else if (b == ' ' && (i < lead || i >= trail)) {
      out += "\\<SP>";
    } else if (b < 0x20 || b >= 0x7F) {
      // Control bytes include line breaks, so this keeps an escaped text on one source line. Bytes
      // from 0x7F up are also written as numbers, which leaves the dump in plain ASCII.
      out += "\\<" + Hex2(b) + ">";
    } else if (b == '\\' && i + 1 < bytes.size() && bytes[i + 1] == '<') {
      // A literal backslash before "<" would read back as the start of an escape. It becomes \<BS>
      // followed by the unchanged "<", which decodes to the same two characters.
      out += "\\<BS>";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// A separator byte inside a sub-pattern would otherwise split it into two fields of the record.
// Its replacement form is undone by DecodeSubPattern, and InBlock confirms that the result still
// reads as what was written.
std::string EncodeSubPattern(std::string_view plain) {
  return grammar::EscapeSeparators(plain);
}

std::string DecodeSubPattern(std::string_view stored) {
  return grammar::UnescapeSeparators(stored);
}

// Expects the decoded text, not the stored form. The steps build on one another: non-empty text
// allows the kind to be read, a known kind gives the header width, and sufficient width lets the
// per-kind checks index the header freely. The first problem found is returned; an empty result
// means accepted.
std::optional<std::string> CheckSubPattern(std::string_view s) {
  if (s.empty()) return std::string("empty sub-pattern");
  if (TrimWhite(s).size() != s.size()) {
    return std::string(
        "sub-pattern begins or ends with white space, which the engine removes before reading "
        "it");
  }
  const int32_t kind = grammar::KindOf(s);
  const std::size_t width = grammar::HeaderWidth(kind);
  if (width == 0) return "unknown kind digit " + Shown(s[0]) + " (kinds are 1 to 9)";
  if (auto problem = CheckHeaderWidth(s, width)) return problem;
  switch (kind) {
    case 1:
      return CheckKind1(s);
    case 3:
    case 4:
      return CheckSweep(s);
    case 8:
      return CheckKind8(s);
    default:
      return CheckFileKind(s);
  }
}

std::optional<std::string> CheckThreatName(std::string_view name) {
  if (name.empty()) return std::string("empty threat name");
  if (name.size() >= kNameLimit) {
    return "threat name is " + std::to_string(name.size()) +
           " bytes long; names must be shorter than 256 bytes";
  }
  if (Contains(name, std::string_view(&kSeparator, 1))) {
    return std::string("threat name holds the separator byte 0x01");
  }
  // White space is tested at the front alone because the name opens the record. At its end a
  // separator follows, so the space lies inside the record and is not trimmed.
  if (IsWhite(name.front())) {
    return std::string("threat name begins with white space, which the reader removes");
  }
  return std::nullopt;
}

bool IsMd5(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

// One less than the number of records, and 0 for none: five records give 4, one gives 0. The early
// return also keeps the unsigned subtraction from wrapping. Compiling and dumping share this rule,
// so a count line can be left out of a dump when the compiler would arrive at the same value.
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
  // Empty lines are counted too, so the numbers match what an editor shows. A final newline does
  // not produce an extra line, and a last line without one is still read.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    compiler.Line(++line, text.substr(start, end - start));
    start = end + 1;
  }
  // Taken before Finish so that the caller receives warnings even when the source has errors and
  // the next call throws.
  if (warnings) *warnings = compiler.TakeWarnings();
  return compiler.Finish();
}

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
    if (!form) form = record.empty() ? "raw\n" : "raw " + EscapeText(record) + "\n";
    // Main records stand apart; digest lines form one list.
    if (i == 0 || input.kind == DatabaseKind::kMain) out += "\n";
    out += *form;
  }
  return out;
}

// One non-empty record that lacks the three-field digest shape settles the answer as main. Empty
// records are no evidence either way, so a list with nothing else in it is also main.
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
