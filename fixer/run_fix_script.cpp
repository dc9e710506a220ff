#include "fixer/run_fix_script.h"

#include <windows.h>

#include <functional>
#include <vector>

#include "common/fix_script.h"
#include "common/win/exact_object.h"
#include "common/win/handles.h"
#include "fixer/fix_operations.h"

namespace vyr::fixer {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

// Hands every complete line of the file to `onLine`, as SplitFixScriptText
// cuts the whole text, but reading piece by piece so that no script size
// can exhaust memory. False when a read fails before the end of the text.
bool ForEachCompleteLine(HANDLE file, const std::function<void(const std::string&)>& onLine) {
  std::vector<char> chunk(kReadChunk);
  std::string pending;  // the current line so far
  bool overlong = false;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), kReadChunk, &got, nullptr)) return false;
    if (got == 0) return true;  // a last line without its line end is cut: dropped
    std::string_view piece(chunk.data(), got);
    // Text-mode reading ends the text at the first 0x1A.
    const std::size_t end = piece.find('\x1a');
    if (end != std::string_view::npos) piece = piece.substr(0, end);
    while (!piece.empty()) {
      const std::size_t lf = piece.find('\n');
      const std::size_t take = lf == std::string_view::npos ? piece.size() : lf + 1;
      if (!overlong) {
        pending.append(piece.substr(0, take));
        if (pending.size() > kMaxScriptLine + 2) {  // + CR LF
          pending.clear();
          overlong = true;
        }
      }
      piece.remove_prefix(take);
      if (lf == std::string_view::npos) break;
      if (!overlong) {
        for (const FixScriptLine& line : SplitFixScriptText(pending)) {
          if (line.complete) onLine(line.text);
        }
      }
      pending.clear();
      overlong = false;
    }
    if (end != std::string_view::npos) return true;
  }
}

}  // namespace

std::optional<std::string> FixScriptPath(std::string_view scriptName) {
  const std::optional<std::string> fileName = FixScriptFileName(scriptName);
  if (!fileName) return std::nullopt;
  std::vector<char> buffer(kSystemDirectoryBuffer);
  const UINT length = GetSystemDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), length) + "\\" + *fileName;
}

int RunFixScript(std::string_view scriptName, std::FILE* report) {
  const std::optional<std::string> path = FixScriptPath(scriptName);
  if (!path || GetFileAttributesA(path->c_str()) == INVALID_FILE_ATTRIBUTES) return -1;
  // No writer may append while the lines run: a line added then would be
  // deleted unread.
  win::UniqueFile file(CreateFileA(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return -1;

  const win::ProtectedPaths protectedPaths;
  // A deferred tree has a line per entry: its folders are checked once.
  win::ExactContext checks;
  const FixContext context{protectedPaths, report, &checks};
  const bool readToEnd = ForEachCompleteLine(file.get(), [&](const std::string& line) {
    const ParsedFixLine parsed = ParseFixScriptLine(line);
    if (parsed.ok()) ExecuteFixOperation(parsed.op, context);
  });
  // Deleted while still open, so that it is gone as soon as it is closed.
  if (readToEnd) DeleteFileA(path->c_str());
  file.reset();
  return 0;
}

}  // namespace vyr::fixer
