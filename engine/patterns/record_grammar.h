// Parsing of signature records and sub-patterns. Platform-free: nothing here
// looks at the machine (folder tokens take their resolver as an argument).
//
//   record      = name 0x01 count 0x01 sub-pattern 0x01 sub-pattern ...
//   sub-pattern = kind digit, fixed-width header (5 or 7 characters in all
//                 with the kind digit), body; "$" 0x03 "$" stands for 0x01
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::grammar {

inline constexpr char kSeparator = '\x01';
inline constexpr std::string_view kSeparatorEscape = "$\x03$";
inline constexpr std::string_view kFolderToken = "%VYR_DIR%_";
inline constexpr std::string_view kKeyMarker = "$SK$:";
inline constexpr std::string_view kValueMarker = "$SV$:";
inline constexpr std::string_view kReplacementMarker = "$SC$:";
inline constexpr std::string_view kUserKeyMarker = "$SID$:";
inline constexpr std::string_view kLinkMarker = "$LK$:";
inline constexpr std::string_view kDigestMarker = "$MD5$:";
inline constexpr std::string_view kContainsMarker = "$SF$:";

// A record split into its name, count text and sub-pattern fields (fields
// 2 and up, as many as the text holds).
struct Record {
  std::string name;
  std::string countText;
  std::vector<std::string_view> fields;  // views into the caller's text
};

// Removes one trailing "&DEL&" and splits at the separator.
Record SplitRecord(std::string_view text, std::string& storage);

// White space (space, tab, CR, LF, VT, FF) removed at both ends.
std::string_view TrimWhite(std::string_view text);

// Trimmed, with every "$" 0x03 "$" turned into the separator.
std::string PrepareSubPattern(std::string_view field);

// Decimal as the header fields are read: leading white space and a sign are
// accepted, reading stops at the first non-digit, no digits gives 0.
int32_t ReadNumber(std::string_view text);

// The header field at [pos, pos + len) read as a number; missing characters
// simply are not there.
int32_t HeaderField(std::string_view subPattern, std::size_t pos, std::size_t len);

// Header width of a kind (5 or 7), 0 for kinds that are no-ops.
std::size_t HeaderWidth(int32_t kind);

// The text from `pos` on (empty when the text is shorter).
std::string_view From(std::string_view text, std::size_t pos);

using LocationResolver = std::function<std::string(uint32_t number)>;

// Replaces every "%VYR_DIR%_" LL F by the folder of location LL (leading
// backslash removed; with flag 1 its backslashes become "/"), left to right.
std::string ExpandFolderTokens(std::string_view text, const LocationResolver& resolve);

struct RegistryFields {
  std::string keyPath;
  std::string valueName;
  std::string dataPattern;
  std::string replacement;
};

// Mode 0: all key path. Mode 1: key "$SK$:" value name. Mode 2: key "$SK$:"
// value name "$SV$:" data "$SC$:" replacement, shorter forms dropping fields
// from the right. Other modes: all empty.
RegistryFields SplitRegistryFields(std::string_view body, int32_t mode);

}  // namespace vyr::grammar
