/*
 * Sorts findings into shown and ignored ones, keeps the ticks of the shown ones and lays them out
 * as rows. Callers address a finding by its position in shown_, which shifts when an earlier one
 * is removed, while TickedIndices and Repaired use the finding's own index field, which does not.
 * Row numbers therefore hold only until the shown findings change.
 */
#include "tools/vyrgui/findings_model.h"

#include <algorithm>

namespace vyr::gui {

void FindingsModel::Clear() {
  shown_.clear();
  ignored_.clear();
}

// Appends to what is already held, so a fresh list needs Clear first; newly shown findings start
// ticked.
void FindingsModel::Add(std::vector<host::FindingCopy> findings, const host::IgnoreList& ignore) {
  for (host::FindingCopy& f : findings) {
    if (ignore.Ignores(f)) {
      ignored_.push_back(std::move(f));
    } else {
      shown_.push_back({std::move(f), true});
    }
  }
}

std::vector<Row> FindingsModel::Rows() const {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const host::FindingCopy& f = shown_[i].finding;
    rows.push_back({RowKind::kFinding, i, f.threatName});
    for (const std::string& line : f.fileEvidence) rows.push_back({RowKind::kFile, i, line});
    for (const std::string& line : f.registryEvidence) {
      rows.push_back({RowKind::kRegistry, i, line});
    }
  }
  return rows;
}

std::optional<std::size_t> FindingsModel::FindingOfRow(std::size_t row) const {
  std::size_t at = 0;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const host::FindingCopy& f = shown_[i].finding;
    // at becomes the first row past finding i: with three evidence lines, rows 0 to 3 belong to
    // finding 0 and row 4 to the next.
    at += 1 + f.fileEvidence.size() + f.registryEvidence.size();
    if (row < at) return i;
  }
  return std::nullopt;
}

bool FindingsModel::SetTicked(std::size_t finding, bool ticked) {
  if (finding >= shown_.size()) return false;
  shown_[finding].ticked = ticked;
  return true;
}

void FindingsModel::TickAll(bool ticked) {
  for (ShownFinding& s : shown_) s.ticked = ticked;
}

int FindingsModel::TickedCount() const {
  return static_cast<int>(
      std::count_if(shown_.begin(), shown_.end(), [](const ShownFinding& s) { return s.ticked; }));
}

std::vector<int32_t> FindingsModel::TickedIndices() const {
  std::vector<int32_t> indices;
  for (const ShownFinding& s : shown_) {
    if (s.ticked) indices.push_back(s.finding.index);
  }
  return indices;
}

bool FindingsModel::Ignore(std::size_t finding, host::IgnoreList& ignore) {
  if (finding >= shown_.size()) return false;
  // The ignore list must get the finding before the next line moves its contents away; erasing
  // comes last.
  ignore.Add(shown_[finding].finding);
  ignored_.push_back(std::move(shown_[finding].finding));
  shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(finding));
  return true;
}

void FindingsModel::Repaired(const std::vector<int32_t>& fullyRemoved) {
  std::erase_if(shown_, [&](const ShownFinding& s) {
    return std::find(fullyRemoved.begin(), fullyRemoved.end(), s.finding.index) !=
           fullyRemoved.end();
  });
  // Findings not fully removed stay listed but unticked, so another repair needs a new choice.
  for (ShownFinding& s : shown_) s.ticked = false;
}

}  // namespace vyr::gui
