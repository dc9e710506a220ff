// The engine-owned report block handed to the host for each kept Finding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vyr/engine.h"

namespace vyr {

class ReportBlock {
 public:
  ReportBlock();

  // Refills the block for one Finding, in the order the host may rely on:
  // old evidence copies released, name copied, new copies made (null for an
  // empty text), then index, reserved field and evidence count.
  FindingReport* Fill(int32_t findingIndex, std::string_view threatName,
                      std::string_view fileEvidence, std::string_view registryEvidence,
                      int32_t evidenceCount);

  // State reset: copies freed, pointers null, index -1.
  void Reset();

  FindingReport* Block() { return &block_; }

 private:
  void ReleaseCopies();

  FindingReport block_{};
  std::optional<std::string> fileCopy_;
  std::optional<std::string> registryCopy_;
};

}  // namespace vyr
