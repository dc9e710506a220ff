#include "common/fix_script.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/registry_roots.h"
#include "common/scramble.h"
#include "common/text.h"

namespace vyr {

namespace {

// The kind digit of a registry line in each view, and back.
char RegistryKindDigit(Wow64View view) {
  switch (view) {
    case Wow64View::k32:
      return '3';
    case Wow64View::k64:
      return '4';
    case Wow64View::kNone:
      break;
  }
  return '2';
}

// The byte at `i`, or NUL past the end. Every look at a single byte of a line
// goes through here, so no input can make the reader step off its end.
char At(std::string_view text, std::size_t i) {
  return i < text.size() ? text[i] : '\0';
}

// A digit of the line read as a number; anything else counts as 0.
int DigitAt(std::string_view text, std::size_t i) {
  const char c = At(text, i);
  return IsDigit(c) ? c - '0' : 0;
}

bool IsRegistryKind(FixOpKind kind) {
  return kind == FixOpKind::kDeleteKey || kind == FixOpKind::kDeleteValue ||
         kind == FixOpKind::kRestoreValue;
}

bool IsExactKind(FixOpKind kind) {
  return kind == FixOpKind::kDeleteExactFile || kind == FixOpKind::kRemoveExactFolder;
}

// A stamp that names no object: what an operation holds when nobody
// examined the object it names.
bool HasStamp(const FileStamp& stamp) {
  return stamp.volume != 0 || stamp.index != 0;
}

// The UTF-16 code units of `text` when it is valid UTF-8 (shortest forms, no
// surrogates, nothing past U+10FFFF); nullopt otherwise. The base counts
// units of the wide path, and a damaged byte would name another file.
std::optional<std::size_t> Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(At(text, i));
    std::size_t extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07u;
    } else {
      return std::nullopt;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(At(text, i + k));
      if ((next & 0xC0u) != 0x80u) return std::nullopt;
      code = (code << 6) | (next & 0x3Fu);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
    units += code >= 0x10000 ? 2 : 1;
    i += 1 + extra;
  }
  return units;
}

// "X:\" and more: a relative path would be taken against the fixer's current
// folder, which is not where the object was copied from.
bool IsDriveAbsolute(std::string_view path) {
  return IsAsciiLetter(At(path, 0)) && At(path, 1) == ':' && At(path, 2) == '\\';
}

// What the exact kinds need beyond their bytes: a stamp, a drive-absolute
// UTF-8 path, a base within it.
bool ExactFieldsFit(const FixScriptOp& op) {
  if (!HasStamp(op.stamp) || !IsDriveAbsolute(op.path)) return false;
  const std::optional<std::size_t> units = Utf16Length(op.path);
  return units && op.baseLength <= *units;
}

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == kFixSeparator) {
      out += kFixSeparatorEscape;
    } else if (c == '\x03') {
      out += kFixEscapeCharEscape;
    } else {
      out += c;
    }
  }
  return out;
}

// Left to right, so "$" 0x03 "$" 0x03 "$" gives 0x01 0x03 "$"; lone "$" and
// 0x03 bytes stay as they are.
std::string UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (At(text, i) == '$' && At(text, i + 1) == '\x03') {
      if (At(text, i + 2) == '$') {
        out += kFixSeparator;
        i += 3;
        continue;
      }
      if (At(text, i + 2) == '\x03' && At(text, i + 3) == '$') {
        out += '\x03';
        i += 4;
        continue;
      }
    }
    out += At(text, i);
    ++i;
  }
  return out;
}

// The SEP-terminated fields of `text`; an unterminated last piece is a field
// too when it is not empty.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t sep = text.find(kFixSeparator, start);
    if (sep == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, sep - start));
    start = sep + 1;
  }
  return fields;
}

std::string_view WithoutFinalSeparator(std::string_view text) {
  if (!text.empty() && text.back() == kFixSeparator) text.remove_suffix(1);
  return text;
}

ParsedFixLine Skipped() {
  return {FixLineStatus::kSkipped, {}};
}
ParsedFixLine Malformed() {
  return {FixLineStatus::kMalformed, {}};
}
ParsedFixLine Operation(FixScriptOp op) {
  return {FixLineStatus::kOperation, std::move(op)};
}

// "5"/"6" stamp SEP base SEP path SEP, every field closed and nothing after.
ParsedFixLine ParseExactPayload(std::string_view payload, FixOpKind kind) {
  const std::string_view rest = Tail(payload, 1);
  if (!rest.ends_with(kFixSeparator)) return Malformed();
  const std::vector<std::string_view> fields = SplitFields(rest);
  if (fields.size() != 3) return Malformed();
  const std::optional<FileStamp> stamp = ParseFileStamp(fields[0]);
  // Ten digits hold every 32-bit value.
  const std::optional<int64_t> base = ParseDigits(fields[1], 10);
  if (!stamp || !base || *base > UINT32_MAX) return Malformed();
  FixScriptOp op;
  op.kind = kind;
  op.stamp = *stamp;
  op.baseLength = static_cast<uint32_t>(*base);
  op.path = UnescapeField(fields[2]);
  if (!ExactFieldsFit(op)) return Malformed();
  return Operation(std::move(op));
}

ParsedFixLine ParseRegistryPayload(std::string_view payload, Wow64View view) {
  const uint32_t root = RootFromDigit(DigitAt(payload, 1));
  if (root == 0) return Skipped();
  FixScriptOp op;
  op.root = root;
  op.view = view;
  const std::string_view rest = Tail(payload, 3);
  switch (DigitAt(payload, 2)) {
    case 0: {
      // The key as it stands: a key deletion's key is written unescaped.
      op.kind = FixOpKind::kDeleteKey;
      op.keyPath = std::string(WithoutFinalSeparator(rest));
      // An empty key would make the deletion take the whole root.
      if (op.keyPath.empty()) return Malformed();
      return Operation(std::move(op));
    }
    case 1: {
      const std::vector<std::string_view> fields = SplitFields(rest);
      if (fields.size() < 2) return Malformed();
      op.kind = FixOpKind::kDeleteValue;
      op.keyPath = UnescapeField(fields[0]);
      op.valueName = UnescapeField(fields[1]);
      return Operation(std::move(op));
    }
    case 2: {
      const std::vector<std::string_view> fields = SplitFields(rest);
      if (fields.size() < 3) return Malformed();
      op.kind = FixOpKind::kRestoreValue;
      op.keyPath = UnescapeField(fields[0]);
      op.valueName = UnescapeField(fields[1]);
      op.data = UnescapeField(fields[2]);
      return Operation(std::move(op));
    }
    default:
      return Skipped();
  }
}

// Only the fields that the operation's kind writes.
FixScriptOp Normalized(const FixScriptOp& op) {
  FixScriptOp n;
  n.kind = op.kind;
  switch (op.kind) {
    case FixOpKind::kDeleteFile:
    case FixOpKind::kDeleteFolder:
      n.path = op.path;
      break;
    case FixOpKind::kDeleteExactFile:
    case FixOpKind::kRemoveExactFolder:
      n.path = op.path;
      n.stamp = op.stamp;
      n.baseLength = op.baseLength;
      break;
    case FixOpKind::kRestoreValue:
      n.data = op.data;
      [[fallthrough]];
    case FixOpKind::kDeleteValue:
      n.valueName = op.valueName;
      [[fallthrough]];
    case FixOpKind::kDeleteKey:
      n.root = op.root;
      n.keyPath = op.keyPath;
      n.view = op.view;
      break;
  }
  return n;
}

std::string BarePayload(const FixScriptOp& op, char rootDigit) {
  const char kind = RegistryKindDigit(op.view);
  std::string p;
  switch (op.kind) {
    case FixOpKind::kDeleteFile:
      return "0" + op.path;
    case FixOpKind::kDeleteFolder:
      return "1" + op.path;
    case FixOpKind::kDeleteExactFile:
    case FixOpKind::kRemoveExactFolder:
      return (op.kind == FixOpKind::kDeleteExactFile ? "5" : "6") + FormatFileStamp(op.stamp) +
             kFixSeparator + std::to_string(op.baseLength) + kFixSeparator + EscapeField(op.path) +
             kFixSeparator;
    case FixOpKind::kDeleteKey:
      p = {kind, rootDigit, '0'};
      return p + op.keyPath;
    case FixOpKind::kDeleteValue:
      p = {kind, rootDigit, '1'};
      return p + EscapeField(op.keyPath) + kFixSeparator + EscapeField(op.valueName) +
             kFixSeparator;
    case FixOpKind::kRestoreValue:
      p = {kind, rootDigit, '2'};
      return p + EscapeField(op.keyPath) + kFixSeparator + EscapeField(op.valueName) +
             kFixSeparator + EscapeField(op.data) + kFixSeparator;
  }
  return p;
}

// Bytes that a text-mode read would take for a line end or the end of the
// file, and the NUL that ends the descrambler's input.
bool SurvivesTextMode(std::string_view line) {
  return line.find_first_of(std::string_view("\0\r\n\x1a", 4)) == std::string_view::npos;
}

bool ReadsBackAs(const std::string& payload, const FixScriptOp& op) {
  const std::string line = ScrambleText(payload, PadMode::kDel);
  if (!SurvivesTextMode(line)) return false;
  const ParsedFixLine back = ParseFixScriptLine(line);
  return back.ok() && back.op == op;
}

}  // namespace

FixScriptOp FixOpForRegistryItem(uint32_t root, std::string_view keyPath,
                                 std::string_view valueName, RegistryTarget target,
                                 std::string_view replacement, Wow64View view) {
  FixScriptOp op;
  op.root = root;
  op.view = view;
  op.keyPath = std::string(keyPath);
  if (target == RegistryTarget::kKey) {
    op.kind = FixOpKind::kDeleteKey;
    return op;
  }
  if (target == RegistryTarget::kNamedValue) op.valueName = std::string(valueName);
  if (!replacement.empty()) {
    op.kind = FixOpKind::kRestoreValue;
    op.data = std::string(replacement);
  } else {
    op.kind = FixOpKind::kDeleteValue;
  }
  return op;
}

std::string_view FixRestoreData(const FixScriptOp& op) {
  return op.data == kFixNullData ? std::string_view() : std::string_view(op.data);
}

std::optional<std::string> FormatFixPayload(const FixScriptOp& op) {
  const FixScriptOp want = Normalized(op);
  char rootDigit = '0';
  if (IsRegistryKind(want.kind)) {
    // Writing an unknown root as HKCR would aim the operation at another key.
    const std::optional<char> digit = RootDigit(want.root);
    if (!digit) return std::nullopt;
    rootDigit = *digit;
  }
  // The reader refuses these as well; refusing first keeps a line that
  // names no examined object out of the script altogether.
  if (IsExactKind(want.kind) && !ExactFieldsFit(want)) return std::nullopt;
  std::string payload = BarePayload(want, rootDigit);
  if (ReadsBackAs(payload, want)) return payload;
  // Value lines already end in SEP; the others may need it to keep their end.
  if (want.kind == FixOpKind::kDeleteFile || want.kind == FixOpKind::kDeleteFolder ||
      want.kind == FixOpKind::kDeleteKey) {
    payload += kFixSeparator;
    if (ReadsBackAs(payload, want)) return payload;
  }
  return std::nullopt;
}

std::optional<std::string> FormatFixScriptLine(const FixScriptOp& op) {
  const std::optional<std::string> payload = FormatFixPayload(op);
  if (!payload) return std::nullopt;
  return ScrambleText(*payload, PadMode::kDel) + std::string(kFixLineEnd);
}

ParsedFixLine ParseFixPayload(std::string_view payload) {
  if (payload.size() <= 3) return Skipped();
  // The Windows calls would act on the text before a NUL: another path.
  if (payload.find('\0') != std::string_view::npos) return Malformed();
  FixScriptOp op;
  switch (DigitAt(payload, 0)) {
    case 0:
      op.kind = FixOpKind::kDeleteFile;
      op.path = std::string(WithoutFinalSeparator(Tail(payload, 1)));
      return Operation(std::move(op));
    case 1:
      op.kind = FixOpKind::kDeleteFolder;
      op.path = std::string(WithoutFinalSeparator(Tail(payload, 1)));
      return Operation(std::move(op));
    case 2:
      return ParseRegistryPayload(payload, Wow64View::kNone);
    case 3:
      return ParseRegistryPayload(payload, Wow64View::k32);
    case 4:
      return ParseRegistryPayload(payload, Wow64View::k64);
    case 5:
      return ParseExactPayload(payload, FixOpKind::kDeleteExactFile);
    case 6:
      return ParseExactPayload(payload, FixOpKind::kRemoveExactFolder);
    default:
      return Skipped();
  }
}

ParsedFixLine ParseFixScriptLine(std::string_view line) {
  if (line.empty()) return Skipped();
  // The descrambler would stop at a NUL and parse what comes before it; a line
  // end or 0x1A cannot come from a text-mode read of a script at all.
  if (line.find_first_of(std::string_view("\0\n\x1a", 3)) != std::string_view::npos) {
    return Malformed();
  }
  std::string payload = DescrambleText(line);
  if (payload.ends_with(kDelPad)) payload.resize(payload.size() - kDelPad.size());
  return ParseFixPayload(payload);
}

std::vector<FixScriptLine> SplitFixScriptText(std::string_view fileText) {
  const std::string_view text =
      fileText.substr(0, std::min(fileText.find('\x1a'), fileText.size()));
  std::vector<FixScriptLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(text.substr(start)), false});
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back({std::string(line), true});
    start = lf + 1;
  }
  return lines;
}

std::optional<std::string> FixScriptFileName(std::string_view hostName) {
  constexpr std::string_view kNotInNames = "\\/:*?\"<>|";
  for (const char c : hostName) {
    if (static_cast<unsigned char>(c) < 0x20 || kNotInNames.find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return std::string(hostName) + ".dat";
}

}  // namespace vyr
