// Kind 1: a registry key or value under one explicit root.
//   1 R M S x body       (R root digit, M field mode, S sweep flag)
// A key path running past an autostart key is also tried as a value of the
// key above its last component, so "...\Run\name" finds the Run value. That
// second try sweeps (with the sweep flag) the key "...\Run\name" alone: the
// autostart key above it holds every other program's entries.
#include <array>

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/key_tree_probe.h"
#include "engine/probes/registry_value_probe.h"

namespace vyr {

namespace {

struct AutostartKey {
  std::string_view path;
  std::string_view lastComponent;
};

// Longest first: "...\run" occurs inside the other two.
constexpr std::array<AutostartKey, 3> kAutostartKeys = {{
    {"software\\microsoft\\windows\\currentversion\\runonceex", "\\runonceex"},
    {"software\\microsoft\\windows\\currentversion\\runonce", "\\runonce"},
    {"software\\microsoft\\windows\\currentversion\\run", "\\run"},
}};

std::string SubstituteUserKey(std::string key) {
  const std::string& user = Engine().userKeyName;
  if (key.starts_with(grammar::kUserKeyMarker)) {
    key.erase(0, grammar::kUserKeyMarker.size());
    return user.empty() ? key : user + "\\" + key;
  }
  const std::size_t p = key.find(grammar::kUserKeyMarker);
  if (p == std::string::npos) return key;
  return key.substr(0, p) + user + "\\" + key.substr(p + grammar::kUserKeyMarker.size());
}

void Probe(Finding& finding, bool sweep, uint32_t root, const std::string& key,
           const grammar::RegistryFields& f, const std::string& valueName,
           RecordEvidence& evidence) {
  evidence.registry +=
      ProbeRegistryValue(true, finding, sweep, root, key, valueName, f.dataPattern, f.replacement);
  evidence.file += Engine().runTargetText;
}

// The split's probe: `name` as a value of `parent`, and with the sweep flag the
// tree of parent\name, never that of the parent.
void ProbeSplit(Finding& finding, bool sweep, uint32_t root, const std::string& parent,
                const std::string& name, const grammar::RegistryFields& f,
                RecordEvidence& evidence) {
  Probe(finding, false, root, parent, f, name, evidence);
  if (sweep) evidence.registry += ProbeKeyTree(finding, root, parent + "\\" + name);
}

// The sub-pattern with its folder tokens expanded into `fields`.
void EvaluateExpanded(Finding& finding, std::string_view sub, const grammar::RegistryFields& fields,
                      RecordEvidence& evidence) {
  const uint32_t root = RootFromDigit(grammar::HeaderField(sub, grammar::kRootDigit));
  const bool sweep = grammar::HeaderField(sub, grammar::kSweepFlag) != 0;
  grammar::RegistryFields f = fields;
  if (f.keyPath.empty()) return;
  f.keyPath = SubstituteUserKey(std::move(f.keyPath));

  const std::string lower = ToLower(f.keyPath);
  bool split = false;
  for (const AutostartKey& autostart : kAutostartKeys) {
    if (lower.find(autostart.path) == std::string::npos) continue;
    split =
        f.valueName.empty() && f.dataPattern.empty() && !lower.ends_with(autostart.lastComponent);
    break;
  }

  // No split for a path ending in a backslash: its last name is empty, and an
  // empty value name would ask for the autostart key itself.
  const std::size_t cut = lower.rfind('\\');
  if (split && cut + 1 == lower.size()) split = false;

  Probe(finding, sweep, root, f.keyPath, f, f.valueName, evidence);
  if (split)
    ProbeSplit(finding, sweep, root, lower.substr(0, cut), lower.substr(cut + 1), f, evidence);
}

}  // namespace

void EvaluateRegistryPattern(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const int32_t mode = grammar::HeaderField(sub, grammar::kFieldMode);
  const grammar::RegistryFields f = grammar::SplitRegistryFields(
      grammar::Body(grammar::ExpandFolderTokens(sub, ResolveLocation)), mode);
  EvaluateExpanded(finding, sub, f, evidence);
  // On 64-bit Windows a Program Files token names the 32-bit programs' folder
  // as well: a second look, where that changes what is looked for.
  const grammar::RegistryFields paired = grammar::SplitRegistryFields(
      grammar::Body(grammar::ExpandFolderTokens(sub, PairedFolderTokens)), mode);
  if (!grammar::SameLook(paired, f)) EvaluateExpanded(finding, sub, paired, evidence);
}

}  // namespace vyr
