// What a host keeps of each report: a copy made while the engine's report
// block is valid (during the callback, or right after VYR_FileScan returns).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/engine.h"

namespace vyr::host {

// Which scan reported a finding; its JSON name is the "source" field.
enum class Source { kPattern, kProcess, kFile };

const char* SourceName(Source source);

// What a repair of the finding does with one item (callback 19).
struct PlannedAction {
  std::string action;  // a VYR_ACTION_* text
  std::string data;    // the clean data of a reset value; empty otherwise
  std::string object;  // the item as the repair's callbacks name it

  bool operator==(const PlannedAction&) const = default;
};

struct FindingCopy {
  Source source = Source::kPattern;
  int32_t index = -1;
  int32_t evidenceCount = 0;
  std::string threatName;
  std::vector<std::string> fileEvidence;      // one entry per evidence line
  std::vector<std::string> registryEvidence;  // one entry per evidence line
  std::string path;                           // the scanned file (file command only)
  std::vector<PlannedAction> actions;         // what a repair does, item by item
};

// The index and the action of one callback 19 text ("index TAB action TAB
// data TAB object"); nullopt for a text of another shape.
struct IndexedAction {
  int32_t index = -1;
  PlannedAction action;
};
std::optional<IndexedAction> ParseFindingAction(std::string_view text);

// Copies the block; the caller must still be inside the report's lifetime.
FindingCopy CopyReport(const FindingReport& report, Source source);

// The lines of an evidence text (CR LF terminated; a lone LF also ends a
// line). Null and empty texts give no lines.
std::vector<std::string> SplitEvidence(const char* text);

}  // namespace vyr::host
