#include "engine/patterns/evaluate_record.h"

#include "common/text.h"
#include "engine/model/item_action.h"
#include "engine/model/state.h"
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/evidence.h"

namespace vyr {

namespace {

using probes::StopRequested;

void EvaluateSubPattern(Finding& finding, std::string_view field, RecordEvidence& evidence) {
  const std::string sub = grammar::PrepareSubPattern(field);
  if (!grammar::HoldsHeader(sub)) return;  // unknown kind, or too short for its header
  switch (grammar::KindOf(sub)) {
    case 1:
      return EvaluateRegistryPattern(finding, sub, evidence);
    case 2:
      return EvaluateFileOrFolder(finding, sub, evidence);
    case 3:
      return EvaluateClassSweep(finding, sub, evidence);
    case 4:
      return EvaluateProgramNameSweep(finding, sub, evidence);
    case 5:
      return EvaluateInternetShortcut(finding, sub, evidence);
    case 6:
      return EvaluateFileHash(finding, sub, evidence);
    case 7:
      return EvaluateHostsEntry(finding, sub, evidence);
    case 8:
      return EvaluateMultiViewRegistry(finding, sub, evidence);
    case 9:
      return EvaluateFolderEntries(finding, sub, evidence);
    default:
      return;
  }
}

}  // namespace

void EvaluateRecord(const std::string& recordText) {
  EngineState& e = Engine();
  if (StopRequested()) return;
  e.referenceText.clear();
  e.runTargetText.clear();
  e.evidenceCounter = 0;

  std::string storage;
  const grammar::Record record = grammar::SplitRecord(recordText, storage);
  if (record.name.empty() || record.countText.empty()) return;
  e.Notify(VYR_CB_RECORD, record.name.c_str());
  if (StopRequested()) return;

  std::unique_ptr<Finding> finding = NewFinding(record.name);
  RecordEvidence evidence;
  const int64_t count = ParseLeadingDecimal(record.countText);
  for (int64_t i = 0; i < count; ++i) {
    if (StopRequested()) return;  // the Finding is discarded with what it holds
    if (static_cast<std::size_t>(i) >= record.fields.size() || record.fields[i].empty()) break;
    EvaluateSubPattern(*finding, record.fields[i], evidence);
  }
  if (StopRequested()) return;

  evidence.registry += e.referenceText;
  if (evidence.registry.empty() && evidence.file.empty()) return;

  const std::string name = finding->threatName;
  const Finding& kept = *finding;
  const int32_t index = AppendFinding(std::move(finding));
  AnnounceActions(index, kept);
  FindingReport* report =
      e.report.Fill(index, name, evidence.file, evidence.registry, e.evidenceCounter);
  e.Notify(VYR_CB_FINDING, reinterpret_cast<const char*>(report));
}

}  // namespace vyr
