// What the window shows and does, kept apart from the window so that tests
// drive it without one: the findings of the last scan with their ticks, the
// ones the ignore list holds back, the list rows (a finding and its
// evidence lines beneath it), and which findings a repair takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/findings.h"
#include "tools/host/ignore_list.h"

namespace vyr::gui {

struct ShownFinding {
  host::FindingCopy finding;
  bool ticked = true;  // a user who scans wants the threats gone
};

enum class RowKind { kFinding, kFile, kRegistry };

// One line of the findings list.
struct Row {
  RowKind kind = RowKind::kFinding;
  std::size_t finding = 0;  // index into shown()
  std::string text;         // the threat name, or one evidence line
};

class FindingsModel {
 public:
  // Forgets the last scan.
  void Clear();

  // Takes one scan's findings: those the list ignores are held back.
  void Add(std::vector<host::FindingCopy> findings, const host::IgnoreList& ignore);

  const std::vector<ShownFinding>& shown() const { return shown_; }
  const std::vector<host::FindingCopy>& ignored() const { return ignored_; }

  // Every row in order: each finding, then its file and its registry lines.
  std::vector<Row> Rows() const;

  // The finding a row belongs to; nullopt past the end.
  std::optional<std::size_t> FindingOfRow(std::size_t row) const;

  bool SetTicked(std::size_t finding, bool ticked);
  void TickAll(bool ticked);
  int TickedCount() const;

  // The engine's indices of the ticked findings, in list order.
  std::vector<int32_t> TickedIndices() const;

  // Puts the finding on the ignore list and takes it out of the shown ones.
  // False for a finding that is not there.
  bool Ignore(std::size_t finding, host::IgnoreList& ignore);

  // After a repair: the findings whose repair removed everything are gone;
  // the others stay, unticked, so that the user sees what is left.
  void Repaired(const std::vector<int32_t>& fullyRemoved);

 private:
  std::vector<ShownFinding> shown_;
  std::vector<host::FindingCopy> ignored_;
};

}  // namespace vyr::gui
