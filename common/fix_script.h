// The deferred fix script: one operation per line, both ways, plus the
// script's file name and its split into lines. Platform-free: the engine's
// writer and the fixer's reader both compile this, so they cannot disagree.
//
//   line    = scrambled(payload) CR LF         scrambled with the "&DEL&" pad
//   payload = "0" path [SEP]                    delete a file (older engines)
//           | "1" path [SEP]                    delete a folder tree (older engines)
//           | "2" root "0" key [SEP]            delete a key tree
//           | "2" root "1" key SEP name SEP     delete a value ("" = default)
//           | "2" root "2" key SEP name SEP data SEP      restore a value
//           | "3" ... | "4" ...             the same registry lines, in the
//                                           32-bit or the 64-bit view
//           | "5" stamp SEP base SEP exact SEP   delete exactly this file
//           | "6" stamp SEP base SEP exact SEP   remove exactly this folder,
//                                                only while it is empty
//   root    = "0" HKCR | "1" HKCU | "2" HKLM | "3" HKU | "4" HKCC
//   stamp   = FormatFileStamp (common/file_stamp.h) of the object as it was
//             copied into the backup: what it must still be to be removed
//   base    = decimal: how many UTF-16 code units of the path are the folder
//             the threat's path begins in (taken as it is; no link below it)
//   exact   = a drive-absolute path ("C:\...") in UTF-8: the wide name as
//             the system lists it, whatever the code page
//   SEP     = 0x01
//
// Paths of kinds 0 and 1 and the key of a key deletion are written as they
// are. In key, name and data of value lines and in the path of kinds 5 and 6
// 0x01 is written "$" 0x03 "$" and 0x03 is written "$" 0x03 0x03 "$", so that
// any text reads back as it was.
//
// Kinds 0 and 1 carry no stamp: their object cannot be checked against its
// backup, so the fixer reads them but no longer carries them out. A fixer of
// an older build passes over kinds 5 and 6, and so leaves such an object in
// place.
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
// digit position holding a non-digit counts as 0 (so "xabc" reads as the
// file "abc" of kind 0); kinds 7-9, root digits 5-9, operation digits 3-9 and
// payloads of three characters or fewer are passed over; a value line's last
// SEP may be missing and fields after the ones it needs are ignored. A value
// line with too few fields is malformed, not read as a default value or empty
// data. Lines of kinds 5 and 6 have no looser form: all three fields, each
// closed by its SEP and nothing after them, a stamp of exactly the written
// form naming an object (volume or index not 0), a base of digits no longer
// than the path, and a path of valid UTF-8; anything else is malformed, so
// that a damaged line never names another object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_stamp.h"
#include "common/object_view.h"
#include "common/registry_target.h"

namespace vyr {

inline constexpr char kFixSeparator = '\x01';
inline constexpr std::string_view kFixSeparatorEscape = "$\x03$";
inline constexpr std::string_view kFixEscapeCharEscape = "$\x03\x03$";
// Restore data meaning "empty data".
inline constexpr std::string_view kFixNullData = kNullReplacement;
inline constexpr std::string_view kFixLineEnd = "\r\n";

enum class FixOpKind {
  kDeleteFile,    // older engines: a path without a stamp
  kDeleteFolder,  // older engines: a folder tree without a stamp
  kDeleteKey,
  kDeleteValue,
  kRestoreValue,
  kDeleteExactFile,    // the file of `stamp` at `path`
  kRemoveExactFolder,  // the folder of `stamp` at `path`, while empty
};

// One operation of the script. Only the fields of its kind are written or
// read back; the others stay empty in a parsed operation.
struct FixScriptOp {
  FixOpKind kind = FixOpKind::kDeleteFile;
  // kDeleteFile, kDeleteFolder: the full path in the engine's code page;
  // kDeleteExactFile, kRemoveExactFolder: the exact wide path in UTF-8.
  std::string path;
  FileStamp stamp;          // exact kinds: the object the backup holds
  uint32_t baseLength = 0;  // exact kinds: UTF-16 code units of `path` that are its base
  uint32_t root = 0;        // registry kinds: predefined root handle value (0x80000002 ...)
  std::string keyPath;      // registry kinds: sub-key below the root
  std::string valueName;    // kDeleteValue, kRestoreValue: empty = the default value
  std::string data;         // kRestoreValue: as the item holds it (kFixNullData = empty data)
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
// key to delete, a NUL, a byte that would scramble to CR, LF or 0x1A, a text
// that the descrambler cannot give back, or for the exact kinds a missing
// stamp (volume and index 0), a path that is not drive-absolute UTF-8 or a
// base longer than the path.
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
