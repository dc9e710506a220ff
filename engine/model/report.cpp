/*
 * Keeps one report block together with its own copies of the evidence texts. Each fill drops the
 * previous copies first, so the text pointers given to the host last until the next fill or reset.
 */
#include "engine/model/report.h"

#include <algorithm>
#include <cstring>

#include "engine/model/findings.h"

namespace vyr {

ReportBlock::ReportBlock() {
  Reset();
}

void ReportBlock::ReleaseCopies() {
  // Cleared before the strings are freed, so the block never points at released text.
  block_.fileEvidence = nullptr;
  block_.registryEvidence = nullptr;
  fileCopy_.reset();
  registryCopy_.reset();
}

void ReportBlock::Reset() {
  ReleaseCopies();
  block_.findingIndex = -1;
}

FindingReport* ReportBlock::Fill(int32_t findingIndex, std::string_view threatName,
                                 std::string_view fileEvidence, std::string_view registryEvidence,
                                 int32_t evidenceCount) {
  ReleaseCopies();
  // Zeroes the whole field, so a 300-byte name, cut to 255, still ends in NUL.
  std::memset(block_.threatName, 0, sizeof block_.threatName);
  const std::size_t n = std::min(threatName.size(), kMaxThreatName);
  std::memcpy(block_.threatName, threatName.data(), n);
  if (!fileEvidence.empty()) {
    fileCopy_.emplace(fileEvidence);
    block_.fileEvidence = fileCopy_->c_str();
  }
  if (!registryEvidence.empty()) {
    registryCopy_.emplace(registryEvidence);
    block_.registryEvidence = registryCopy_->c_str();
  }
  block_.findingIndex = findingIndex;
  block_.reportReserved = 0;
  block_.evidenceCount = evidenceCount;
  return &block_;
}

}  // namespace vyr
