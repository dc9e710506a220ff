// Parsing of signature records and sub-patterns: the one definition of the
// pattern language's separators, markers and header layout. The interpreter
// reads records with it and vyrdb checks its sources with it, so a record
// cannot mean one thing to the compiler and another to the engine.
// Platform-free: nothing here looks at the machine (folder tokens take their
// resolver as an argument).
//
//   record      = name 0x01 count 0x01 sub-pattern 0x01 sub-pattern ...
//   sub-pattern = kind digit, fixed-width header (5 or 7 characters in all
//                 with the kind digit), body; "$" 0x03 "$" stands for 0x01
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/probes/text_pattern.h"

namespace vyr::grammar {

// Separates the fields of every record, main and process databases alike.
inline constexpr char kSeparator = '\x01';
inline constexpr std::string_view kSeparatorEscape = "$\x03$";
inline constexpr std::string_view kFolderToken = "%VYR_DIR%_";
inline constexpr std::string_view kKeyMarker = "$SK$:";
inline constexpr std::string_view kValueMarker = "$SV$:";
inline constexpr std::string_view kReplacementMarker = "$SC$:";
inline constexpr std::string_view kUserKeyMarker = "$SID$:";
inline constexpr std::string_view kLinkMarker = "$LK$:";
inline constexpr std::string_view kDigestMarker = "$MD5$:";
// The probes read it: their patterns reach them with it.
inline constexpr std::string_view kContainsMarker = probes::kContainsMarker;

// Every marker of the bodies, for the tools (the fuzzers' dictionaries).
inline constexpr std::array<std::string_view, 8> kMarkers = {
    kFolderToken,   kKeyMarker,  kValueMarker,  kReplacementMarker,
    kUserKeyMarker, kLinkMarker, kDigestMarker, kContainsMarker};

// ---- Records ----

// The fields of a text split at the separator (one field for a text without
// it, one empty field for the empty text).
std::vector<std::string_view> SplitFields(std::string_view text);

// Field `n` of a text, without splitting the rest; empty when it has fewer.
std::string_view Field(std::string_view text, std::size_t n);

// A record split into its name, count text and sub-pattern fields (fields
// 2 and up, as many as the text holds).
struct Record {
  std::string name;
  std::string countText;
  std::vector<std::string_view> fields;  // views into the caller's storage
};

// Removes one trailing "&DEL&" and splits at the separator.
Record SplitRecord(std::string_view text, std::string& storage);

// ---- Sub-patterns ----

// Stored form of a sub-pattern: each separator as "$" 0x03 "$".
std::string EscapeSeparators(std::string_view plain);
// And back: every "$" 0x03 "$" becomes the separator, left to right.
std::string UnescapeSeparators(std::string_view stored);

// A sub-pattern field as the kinds read it: trimmed of white space, then
// every "$" 0x03 "$" turned into the separator.
std::string PrepareSubPattern(std::string_view field);

// A numeric field of a sub-pattern: `len` characters from `pos`.
struct Slot {
  std::size_t pos;
  std::size_t len;
};

// Where each kind keeps its header fields.
inline constexpr Slot kKindDigit{0, 1};
inline constexpr Slot kRootDigit{1, 1};         // kind 1
inline constexpr Slot kFieldMode{2, 1};         // kind 1
inline constexpr Slot kSweepFlag{3, 1};         // kind 1
inline constexpr Slot kLocation{1, 2};          // kinds 2, 5, 6, 9
inline constexpr Slot kWalkFlag{3, 1};          // kind 2
inline constexpr Slot kFolderOption{3, 2};      // kind 9
inline constexpr Slot kSubKind{0, 3};           // kind 8, the kind digit included
inline constexpr Slot kSubKindFieldMode{3, 1};  // sub-kind 802

// Sub-kinds of kind 8.
inline constexpr int32_t kKeyOrValueViews = 800;
inline constexpr int32_t kClassKeyViews = 801;
inline constexpr int32_t kRegistryFieldViews = 802;
inline constexpr int32_t kSubkeyViews = 803;

// The header field at [pos, pos + len) read as a decimal (ParseLeadingDecimal:
// leading white space and a sign accepted, reading stops at the first
// non-digit, no digits gives 0); missing characters simply are not there.
int32_t HeaderField(std::string_view subPattern, std::size_t pos, std::size_t len);
int32_t HeaderField(std::string_view subPattern, Slot slot);

// True when the slot's characters are all there and all digits: the one way
// of writing a field that reads as written.
bool HoldsDigits(std::string_view subPattern, Slot slot);

inline int32_t KindOf(std::string_view subPattern) {
  return HeaderField(subPattern, kKindDigit);
}

// Header width of a kind (5 or 7), 0 for kinds that are no-ops.
std::size_t HeaderWidth(int32_t kind);

// True when the sub-pattern is evaluated at all: a known kind and at least
// its header. Anything else is a no-op.
bool HoldsHeader(std::string_view subPattern);

// The body: what follows the header of the sub-pattern's kind (a no-op kind
// has no header).
std::string_view Body(std::string_view subPattern);

// Kinds 5, 6 and 7: path (or address) from the end of the header up to the
// kind's marker, and the text after it. The marker is searched for in the
// whole sub-pattern, first occurrence.
struct MarkedBody {
  std::size_t markerAt = std::string_view::npos;  // in the sub-pattern
  std::string_view path;
  std::string_view text;
  bool found() const { return markerAt != std::string_view::npos; }
};
MarkedBody SplitMarkedBody(std::string_view subPattern, std::string_view marker);

// Sub-kinds 800 and 801: key path and name, split at the last backslash (no
// backslash: all name).
struct KeyAndName {
  std::string_view path;
  std::string_view name;
};
KeyAndName SplitKeyAndName(std::string_view body);

// ---- Folder tokens ----

// The token, two location digits and a flag digit.
inline constexpr std::size_t kFolderTokenSize = kFolderToken.size() + 3;

// One "%VYR_DIR%_" LL F as the expansion reads it.
struct FolderToken {
  std::size_t at = 0;    // where the token begins
  std::size_t size = 0;  // kFolderTokenSize, less where the text ends first
  int32_t location = 0;  // LL read as a header field
  bool slashes = false;  // F reads as 1: the folder's backslashes become "/"
  Slot LocationSlot() const { return {at + kFolderToken.size(), 2}; }
  Slot FlagSlot() const { return {at + kFolderToken.size() + 2, 1}; }
};
// The token that begins at `at` (the text holds kFolderToken there).
FolderToken ReadFolderToken(std::string_view text, std::size_t at);

using LocationResolver = std::function<std::string(uint32_t number)>;

// Replaces every "%VYR_DIR%_" LL F by the folder of location LL (leading
// backslash removed; with flag 1 its backslashes become "/"), left to right.
std::string ExpandFolderTokens(std::string_view text, const LocationResolver& resolve);

// ---- Registry fields (kind 1, sub-kind 802) ----

struct RegistryFields {
  std::string keyPath;
  std::string valueName;
  std::string dataPattern;
  std::string replacement;
};

// True when two splits ask the registry the same (the replacement only says
// what a repair writes).
bool SameLook(const RegistryFields& a, const RegistryFields& b);

// Which markers a split found and took out of the body.
struct RegistryMarkers {
  bool key = false;
  bool value = false;
  bool replacement = false;
};

// The field modes SplitRegistryFields knows.
inline bool IsFieldMode(int32_t mode) {
  return mode >= 0 && mode <= 2;
}

// Mode 0: all key path. Mode 1: key "$SK$:" value name. Mode 2: key "$SK$:"
// value name "$SV$:" data "$SC$:" replacement, shorter forms dropping fields
// from the right. Other modes: all empty. `found`, when given, tells which
// markers the split took out.
RegistryFields SplitRegistryFields(std::string_view body, int32_t mode,
                                   RegistryMarkers* found = nullptr);

}  // namespace vyr::grammar
