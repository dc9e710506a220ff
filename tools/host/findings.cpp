/*
 * Copies the engine's report block into strings that the host owns, so that a finding can outlive
 * the block, and splits the evidence texts into lines on the way.
 */
#include "tools/host/findings.h"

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
    // Only a CR right before a LF is dropped; another CR stays in the text. Reading p[1] is within
    // the text, as *p is not its terminator.
    if (*p == '\r' && p[1] == '\n') continue;
    if (*p == '\n') {
      // An empty line is kept as an entry: "a\r\n\r\nb" gives "a", "" and "b".
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line.push_back(*p);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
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
