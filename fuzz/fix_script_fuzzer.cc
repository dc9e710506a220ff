// Fix-script reading on arbitrary bytes: as a whole script, as one line and
// as one payload. Whatever reads as an operation and can be written again
// must read back as the same operation. The same bytes also make fields of an
// operation to write: fields of text bytes always make a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fix_script.h"
#include "common/scramble.h"

namespace {

void CheckRewrite(const vyr::ParsedFixLine& parsed) {
  if (!parsed.ok()) return;
  const std::optional<std::string> line = vyr::FormatFixScriptLine(parsed.op);
  if (!line) return;
  if (!line->ends_with(vyr::kFixLineEnd)) std::abort();
  const std::string_view body = std::string_view(*line).substr(0, line->size() - 2);
  const std::vector<vyr::FixScriptLine> split = vyr::SplitFixScriptText(*line);
  if (split.size() != 1 || !split[0].complete || split[0].text != body) std::abort();
  const vyr::ParsedFixLine again = vyr::ParseFixScriptLine(body);
  if (!again.ok() || again.op != parsed.op) std::abort();
}

// Bytes of paths, registry names and data: 0x20-0xFF, tab, 0x01 and 0x03.
bool TextBytes(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != 0x01 && b != 0x03) return false;
  }
  return true;
}

// Plain bytes whose scrambled form starts like the key escape: the
// descrambler reads them, followed by ";" or the key byte, as the key byte.
bool MayLookLikeKeyEscape(std::string_view text) {
  std::string start;
  for (const char c : vyr::kKeyEscape.substr(0, 5)) {
    start += static_cast<char>(static_cast<unsigned char>(c) ^ vyr::kScrambleKey);
  }
  return text.find(start) != std::string_view::npos;
}

void CheckWrite(std::string_view input) {
  if (input.empty()) return;
  // First byte: kind and root; the rest: fields separated by NUL.
  const auto selector = static_cast<unsigned char>(input[0]);
  std::string_view rest = input.substr(1);
  std::string fields[3];
  for (std::string& f : fields) {
    const std::size_t nul = rest.find('\0');
    f = std::string(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  static constexpr uint32_t kRoots[] = {0x80000000u, 0x80000001u, 0x80000002u,
                                        0x80000003u, 0x80000005u, 0x80000004u};
  constexpr int kKinds = 7;
  vyr::FixScriptOp op;
  op.kind = static_cast<vyr::FixOpKind>(selector % kKinds);
  op.root = kRoots[(selector / kKinds) % 6];
  op.path = fields[0];
  op.keyPath = fields[0];
  op.valueName = fields[1];
  op.data = fields[2];
  // Exact kinds: a stamp from the second field's bytes (all zero when it is
  // empty: no stamp), a base from the third field's length.
  const bool exactKind =
      op.kind == vyr::FixOpKind::kDeleteExactFile || op.kind == vyr::FixOpKind::kRemoveExactFolder;
  for (const char c : fields[1]) {
    op.stamp.index = op.stamp.index * 131 + static_cast<unsigned char>(c) + 1;
    op.stamp.lastWrite = op.stamp.lastWrite * 31 + static_cast<unsigned char>(c);
  }
  op.stamp.volume = fields[1].empty() ? 0 : 0x5EED;
  op.stamp.size = fields[1].size();
  op.baseLength = static_cast<uint32_t>(fields[2].size());

  const std::optional<std::string> line = vyr::FormatFixScriptLine(op);
  if (line) {
    const vyr::ParsedFixLine back =
        vyr::ParseFixScriptLine(std::string_view(*line).substr(0, line->size() - 2));
    if (!back.ok()) std::abort();
    // The reader fills only the fields of the kind.
    vyr::FixScriptOp want;
    want.kind = op.kind;
    if (op.kind == vyr::FixOpKind::kDeleteFile || op.kind == vyr::FixOpKind::kDeleteFolder) {
      want.path = op.path;
    } else if (exactKind) {
      want.path = op.path;
      want.stamp = op.stamp;
      want.baseLength = op.baseLength;
    } else {
      want.root = op.root;
      want.keyPath = op.keyPath;
      if (op.kind != vyr::FixOpKind::kDeleteKey) want.valueName = op.valueName;
      if (op.kind == vyr::FixOpKind::kRestoreValue) want.data = op.data;
    }
    if (back.op != want) std::abort();
    return;
  }
  // Refusing is only right for an unknown root, a path too short to make a
  // line, an empty key to delete, a byte outside the text bytes, or text that
  // the scrambler itself cannot carry; for an exact kind also a missing
  // stamp, a path that is not drive-absolute or maybe not UTF-8 (a byte from
  // 0x80 up), or a base past its end.
  const bool fileKind =
      op.kind == vyr::FixOpKind::kDeleteFile || op.kind == vyr::FixOpKind::kDeleteFolder;
  const std::string_view path = op.path;
  const bool exactRefusable =
      exactKind && (fields[1].empty() || path.size() < 3 || path[1] != ':' || path[2] != '\\' ||
                    !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
                    std::any_of(path.begin(), path.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
                    op.baseLength > path.size());
  const bool explained = exactRefusable || (!fileKind && !exactKind && op.root == 0x80000004u) ||
                         (fileKind && op.path.size() < 2) ||
                         (op.kind == vyr::FixOpKind::kDeleteKey && op.keyPath.empty()) ||
                         !TextBytes(fields[0]) || !TextBytes(fields[1]) || !TextBytes(fields[2]) ||
                         MayLookLikeKeyEscape(fields[0]) || MayLookLikeKeyEscape(fields[1]) ||
                         MayLookLikeKeyEscape(fields[2]);
  if (!explained) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const vyr::FixScriptLine& line : vyr::SplitFixScriptText(input)) {
    if (line.text.find('\n') != std::string::npos) std::abort();
    CheckRewrite(vyr::ParseFixScriptLine(line.text));
  }
  CheckRewrite(vyr::ParseFixScriptLine(input));
  CheckRewrite(vyr::ParseFixPayload(input));
  CheckWrite(input);
  return 0;
}
