#include "engine/model/state.h"

#include <charconv>
#include <memory>

namespace vyr {

namespace {

// Holds the one EngineState without destroying it at exit (DestroyEngine).
union NeverDestroyed {
  NeverDestroyed() : state() {}
  ~NeverDestroyed() {}
  EngineState state;
};

}  // namespace

EngineState& Engine() {
  static NeverDestroyed holder;
  return holder.state;
}

void DestroyEngine() {
  std::destroy_at(&Engine());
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
  // Given back, not only emptied: clear() keeps a hash table's buckets and a
  // vector's capacity, megabytes after a large database.
  e.seen.Clear();
  FreeAll(e.processRecords);
  e.explorerRecord.reset();
  FreeAll(e.moduleEndings);
  FreeAll(e.hostsTable);
  FreeAll(e.startupTable);
  FreeAll(e.digestMap);
  e.pendingRepairs.reset();  // points into the Findings: goes first
  FreeAll(e.findings);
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
