/*
 * Holds the engine's one shared state and the ways to fill, search and empty it. NewFinding
 * numbers a finding, AppendFinding stores it and returns its position, and FindingByOwner finds it
 * again by its serial, not its position. ResetState builds on ReleaseState and also clears the
 * report, counters, threads and stop flags.
 */
#include "engine/api/state.h"

#include <charconv>

namespace vyr {

EngineState& Engine() {
  static EngineState state;
  return state;
}

std::unique_ptr<Finding> NewFinding(std::string_view threatName) {
  EngineState& e = Engine();
  return std::make_unique<Finding>(e.nextSerial++, threatName);
}

int32_t AppendFinding(std::unique_ptr<Finding> finding) {
  auto& findings = Engine().findings;
  findings.push_back(std::move(finding));
  return static_cast<int32_t>(findings.size() - 1);
}

// The whole text must be one number other than 0: "12" looks for serial 12, while "12a", "+12" and
// "" give nullptr. Empty slots in the list are skipped.
Finding* FindingByOwner(std::string_view owner) {
  int32_t serial = 0;
  const auto [end, ec] = std::from_chars(owner.data(), owner.data() + owner.size(), serial);
  if (ec != std::errc() || end != owner.data() + owner.size() || serial == 0) return nullptr;
  for (auto& finding : Engine().findings) {
    if (finding && finding->serial == serial) return finding.get();
  }
  return nullptr;
}

void ReleaseState() {
  EngineState& e = Engine();
  e.seen.Clear();
  e.processRecords.clear();
  e.explorerRecord.reset();
  e.moduleEndings.clear();
  e.hostsTable.clear();
  e.startupTable.clear();
  e.digestMap.clear();
  e.pendingRepairs.reset();  // points into the Findings: goes first
  e.findings.clear();
}

void ResetState() {
  EngineState& e = Engine();
  ReleaseState();
  e.report.Reset();
  e.scanCounter = 0;
  e.mainPatternCount = 0;
  e.recordCount = 0;
  e.scanThread = {};
  e.processThread = {};
  e.stopRequested = 0;
  e.processStopRequested = 0;
}

}  // namespace vyr
