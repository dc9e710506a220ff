// The deferred fix script: one operation per line, both ways, plus the
// script's file name and its split into lines. Platform-free: the engine's
// writer and the fixer's reader both compile this, so they cannot disagree.
//
//   line    = scrambled(payload) CR LF         scrambled with the "&DEL&" pad
//   payload = "0" path [SEP]                    delete a file
//           | "1" path [SEP]                    delete a folder tree
//           | "2" root "0" key [SEP]            delete a key tree
//           | "2" root "1" key SEP name SEP     delete a value ("" = default)
//           | "2" root "2" key SEP name SEP data SEP      restore a value
//           | "3" ... | "4" ...             the same registry lines, in the
//                                           32-bit or the 64-bit view
//   root    = "0" HKCR | "1" HKCU | "2" HKLM | "3" HKU | "4" HKCC
//   SEP     = 0x01
//
// Paths and the key of a key deletion are written as they are. In key, name
// and data of value lines 0x01 is written "$" 0x03 "$" and 0x03 is written
// "$" 0x03 0x03 "$", so that any text reads back as it was.
//
// Descrambling trims white space at both ends and the reader drops up to two
// trailing "&DEL&"; a text ending in one of those (or in SEP, or so short that
// the line would be skipped) would therefore read back as another, shorter
// path or key. Such a text gets one trailing SEP, which the reader removes
// again.
//
// A registry line of kind "2" acts in the view the program sees by itself;
// "3" and "4" name the view of 64-bit Windows that the object was found in.
// A fixer of an older build passes over kinds 3 and 4, and so leaves such an
// object in place rather than act on the other view's.
//
// The reader also takes the looser forms the fixer has always accepted: a
// digit position holding a non-digit counts as 0 (so "xabc" deletes the file
// "abc"); kinds 5-9, root digits 5-9, operation digits 3-9 and payloads of
// three characters or fewer are passed over; a value line's last SEP may be
// missing and fields after the ones it needs are ignored. A value line with
// too few fields is malformed, not read as a default value or empty data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry_target.h"
#include "common/wow64_view.h"

namespace vyr {

inline constexpr char kFixSeparator = '\x01';
inline constexpr std::string_view kFixSeparatorEscape = "$\x03$";
inline constexpr std::string_view kFixEscapeCharEscape = "$\x03\x03$";
// Restore data meaning "empty data".
inline constexpr std::string_view kFixNullData = "$VYR_NULL$";
inline constexpr std::string_view kFixLineEnd = "\r\n";

enum class FixOpKind { kDeleteFile, kDeleteFolder, kDeleteKey, kDeleteValue, kRestoreValue };

// One operation of the script. Only the fields of its kind are written or
// read back; the others stay empty in a parsed operation.
struct FixScriptOp {
  FixOpKind kind = FixOpKind::kDeleteFile;
  std::string path;       // kDeleteFile, kDeleteFolder: the full path
  uint32_t root = 0;      // registry kinds: predefined root handle value (0x80000002 ...)
  std::string keyPath;    // registry kinds: sub-key below the root
  std::string valueName;  // kDeleteValue, kRestoreValue: empty = the default value
  std::string data;       // kRestoreValue: as the item holds it (kFixNullData = empty data)
  Wow64View view = Wow64View::kNone;  // registry kinds: the view the object is in

  bool operator==(const FixScriptOp&) const = default;
};

// The registry operation a repair item defers to the script, by what the
// item names: the key goes with its tree (a replacement is not read, as in
// the repair itself); a value (the default value for kDefaultValue, or for an
// empty name) is restored from a non-empty replacement and deleted otherwise.
FixScriptOp FixOpForRegistryItem(uint32_t root, std::string_view keyPath,
                                 std::string_view valueName, RegistryTarget target,
                                 std::string_view replacement, Wow64View view);

// The data a restore writes: empty for kFixNullData, otherwise `data`.
std::string_view FixRestoreData(const FixScriptOp& op);

// The plain payload of `op`, or nullopt when no line would read back as
// exactly this operation: a root other than the five above, an empty path or
// key to delete, a NUL, a byte that would scramble to CR, LF or 0x1A, or a
// text that the descrambler cannot give back.
std::optional<std::string> FormatFixPayload(const FixScriptOp& op);

// The line to append: the scrambled payload followed by CR LF; nullopt as for
// FormatFixPayload (the operation is then not deferred at all).
std::optional<std::string> FormatFixScriptLine(const FixScriptOp& op);

enum class FixLineStatus {
  kOperation,  // `op` is to be executed
  kSkipped,    // a form the fixer passes over (empty, too short, unknown digit)
  kMalformed,  // damaged: a field is missing, a NUL or line end inside, an empty key
};

struct ParsedFixLine {
  FixLineStatus status = FixLineStatus::kMalformed;
  FixScriptOp op;  // set only for kOperation

  bool ok() const { return status == FixLineStatus::kOperation; }
};

// One descrambled payload.
ParsedFixLine ParseFixPayload(std::string_view payload);

// One line as SplitFixScriptText gives it (line end removed): descrambled,
// one further trailing "&DEL&" removed, then parsed.
ParsedFixLine ParseFixScriptLine(std::string_view line);

struct FixScriptLine {
  std::string text;  // without its line end
  bool complete;     // ended by a line end; the last line of a cut file is not
};

// The lines of a whole script as a text-mode read sees them: the text ends at
// the first 0x1A, a line ends at LF, and a CR right before that LF goes with
// it. Empty lines are kept. The fixer executes complete lines only: every
// line the engine writes ends in CR LF, so an incomplete one is a cut line
// whose path may be a prefix of the real one.
std::vector<FixScriptLine> SplitFixScriptText(std::string_view fileText);

// "<hostName>.dat", the script's name in the system directory; nullopt when
// the host name is not a plain file name (a path separator, ':', a wildcard,
// a control character...), which would place the script elsewhere.
std::optional<std::string> FixScriptFileName(std::string_view hostName);

}  // namespace vyr
