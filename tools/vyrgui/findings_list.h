// The findings list view: one row per finding with its check box, its
// evidence lines beneath it without one. The ticks live in the model; the
// list shows them and reports the user's clicks back.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <optional>

#include "tools/vyrgui/findings_model.h"

namespace vyr::gui {

class FindingsList {
 public:
  void Create(HWND parent, int id);
  HWND handle() const { return list_; }
  // After a resize.
  void FitColumns();

  // Shows the model's rows again; keeps the focused finding when it is there.
  void Fill(const FindingsModel& model);

  // Shows the model's tick of one finding.
  void ShowTick(const FindingsModel& model, std::size_t finding);

  // The finding of the focused (or first selected) row.
  std::optional<std::size_t> FocusedFinding(const FindingsModel& model) const;

  // Moves the focus to the row of the next (+1) or previous (-1) finding.
  void MoveToFinding(const FindingsModel& model, int direction);

  // LVN_ITEMCHANGED: a check box the user clicked. Returns the finding whose
  // tick changed, and its new state, after updating the model.
  std::optional<std::size_t> OnItemChanged(FindingsModel& model, const NMLISTVIEW& change);

 private:
  int FindingRow(const FindingsModel& model, std::size_t finding) const;
  void Focus(int row);

  HWND list_ = nullptr;
  bool filling_ = false;
};

}  // namespace vyr::gui
