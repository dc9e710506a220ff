/*
 * Turns the engine's report blocks and texts into values the host owns. CopyReport fills a
 * FindingCopy and runs SplitEvidence over both evidence texts, while ParseFindingAction reads an
 * action text into an index and a PlannedAction. The functions share no state. CopyReport leaves
 * path and actions empty, and a malformed action text gives nullopt rather than a partial result.
 */
#include "tools/host/findings.h"

#include <charconv>
#include <cstring>

namespace vyr::host {

const char* SourceName(Source source) {
  switch (source) {
    case Source::kPattern:
      return "pattern";
    case Source::kProcess:
      return "process";
    case Source::kFile:
      return "file";
  }
  return "pattern";
}

std::vector<std::string> SplitEvidence(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  std::string line;
  for (const char* p = text; *p; ++p) {
    // Reading p[1] stays in bounds because *p is not the terminator. A CR without a LF after it is
    // kept: "a\r\nb\rc" gives "a" and "b\rc".
    if (*p == '\r' && p[1] == '\n') continue;
    if (*p == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line.push_back(*p);
  }
  // Keeps a last line that has no line end. "a\n\nb" gives "a", "" and "b", but "a\n" gives only
  // "a".
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::optional<IndexedAction> ParseFindingAction(std::string_view text) {
  // The object is the last field and may hold a TAB of its own.
  const std::size_t a = text.find('\t');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = text.find('\t', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::size_t c = text.find('\t', b + 1);
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view number = text.substr(0, a);
  int32_t index = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
  // The end check refuses trailing characters such as "3x"; an empty or overflowing number sets
  // error.
  if (error != std::errc() || end != number.data() + number.size() || index < 0) {
    return std::nullopt;
  }
  IndexedAction parsed;
  parsed.index = index;
  parsed.action.action = std::string(text.substr(a + 1, b - a - 1));
  parsed.action.data = std::string(text.substr(b + 1, c - b - 1));
  parsed.action.object = std::string(text.substr(c + 1));
  if (parsed.action.action.empty() || parsed.action.object.empty()) return std::nullopt;
  return parsed;
}

FindingCopy CopyReport(const FindingReport& report, Source source) {
  FindingCopy copy;
  copy.source = source;
  copy.index = report.findingIndex;
  copy.evidenceCount = report.evidenceCount;
  // The engine terminates the name; strnlen guards a block that is not ours.
  copy.threatName.assign(report.threatName, strnlen(report.threatName, sizeof report.threatName));
  copy.fileEvidence = SplitEvidence(report.fileEvidence);
  copy.registryEvidence = SplitEvidence(report.registryEvidence);
  return copy;
}

}  // namespace vyr::host
