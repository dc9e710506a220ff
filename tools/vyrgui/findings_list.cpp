/*
 * Shows a FindingsModel in a two-column list view and carries the user's clicks on check boxes
 * back into the model. The control's rows follow the order of model.Rows(), so a row number alone
 * links the two: FindingRow turns a finding into its row and the model's FindingOfRow turns it
 * back. The control also reports state changes made by the code itself, so filling_ is set around
 * those that touch the boxes and OnItemChanged ignores them. Create must come first, since the
 * other methods work on its window.
 */
#include "tools/vyrgui/findings_list.h"

#include <commctrl.h>

#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

// State image 1 is the empty box, 2 the ticked one, 0 none at all.
UINT StateImage(int index) {
  // The index lands in bits 12 to 15 of the item state: 2 becomes 0x2000. OnItemChanged shifts it
  // back.
  return INDEXTOSTATEIMAGEMASK(static_cast<UINT>(index));
}

void AddColumn(HWND list, int index, const char* title, int width) {
  // The column structure wants a writable buffer, hence the local copy; it only has to last until
  // SendMessageW returns.
  std::wstring text = FromUtf8(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = text.data();
  column.cx = width;
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
}

void SetText(HWND list, int row, int column, const std::wstring& value) {
  std::wstring text = value;
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Evidence lines get a fixed word. A finding's own row gets its evidence count, with a note added
// when it was found in a process.
std::wstring KindText(const Row& row, const ShownFinding& shown) {
  switch (row.kind) {
    case RowKind::kFile:
      return FromUtf8(text::kKindFile);
    case RowKind::kRegistry:
      return FromUtf8(text::kKindRegistry);
    case RowKind::kFinding:
      break;
  }
  std::string kind =
      text::Count(shown.finding.evidenceCount, text::kEvidenceOne, text::kEvidenceMany);
  if (shown.finding.source == host::Source::kProcess)
    kind += ", " + std::string(text::kKindRunning);
  return FromUtf8(kind);
}

}  // namespace

void FindingsList::Create(HWND parent, int id) {
  // The headers don't sort: rows in another order than the model's would break the step from row
  // to finding.
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                              LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                          0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  // With a mask of 0 as the first parameter, all the styles given are applied.
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                   LVS_EX_LABELTIP);  // a line cut short shows whole under the mouse
  AddColumn(list_, 0, text::kColumnItem, 720);
  AddColumn(list_, 1, text::kColumnKind, 200);
}

void FindingsList::FitColumns() {
  // The last column takes the rest of the width: no empty header beside it.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
}

void FindingsList::Fill(const FindingsModel& model) {
  // Must be read before the rows are deleted, as the focus goes with them.
  const std::optional<std::size_t> keep = FocusedFinding(model);
  filling_ = true;
  // Painting is off while the rows go in, to avoid flicker; InvalidateRect below then draws them
  // all at once.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  const std::vector<Row> rows = model.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const ShownFinding& shown = model.shown()[row.finding];
    std::wstring text =
        row.kind == RowKind::kFinding ? FromAnsi(row.text) : L"        " + FromAnsi(row.text);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = static_cast<int>(i);
    item.pszText = text.data();
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = StateImage(row.kind == RowKind::kFinding ? (shown.ticked ? 2 : 1) : 0);
    const int at =
        static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Insertion may give every row a box: take it off the evidence lines again.
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = item.state;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(at),
                 reinterpret_cast<LPARAM>(&state));
    SetText(list_, at, 1, KindText(row, shown));
  }
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
  filling_ = false;
  if (!model.shown().empty()) {
    // If the finding that had the focus is past the end now, the first one takes it.
    const std::size_t finding = keep && *keep < model.shown().size() ? *keep : 0;
    Focus(FindingRow(model, finding));
  }
}

void FindingsList::ShowTick(const FindingsModel& model, std::size_t finding) {
  const int row = FindingRow(model, finding);
  if (row < 0) return;
  // Without this the change would come back through OnItemChanged as if the user had clicked.
  filling_ = true;
  LVITEMW state{};
  state.stateMask = LVIS_STATEIMAGEMASK;
  state.state = StateImage(model.shown()[finding].ticked ? 2 : 1);
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  filling_ = false;
}

// Adds up the rows of the findings before this one: a first finding with two file lines and one
// registry line fills rows 0 to 3, so the second starts at row 4. This must match the order and
// count of model.Rows(). An index past the end gives -1.
int FindingsList::FindingRow(const FindingsModel& model, std::size_t finding) const {
  int row = 0;
  for (std::size_t i = 0; i < model.shown().size(); ++i) {
    if (i == finding) return row;
    const host::FindingCopy& f = model.shown()[i].finding;
    row += 1 + static_cast<int>(f.fileEvidence.size() + f.registryEvidence.size());
  }
  return -1;
}

void FindingsList::Focus(int row) {
  // Takes the -1 of FindingRow as "nothing to do", so callers needn't check.
  if (row < 0) return;
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

std::optional<std::size_t> FindingsList::FocusedFinding(const FindingsModel& model) const {
  int row =
      static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (row < 0) {
    row = static_cast<int>(
        SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  if (row < 0) return std::nullopt;
  return model.FindingOfRow(static_cast<std::size_t>(row));
}

void FindingsList::MoveToFinding(const FindingsModel& model, int direction) {
  if (model.shown().empty()) return;
  const std::optional<std::size_t> now = FocusedFinding(model);
  // With no focus yet, either direction goes to the first finding. At the ends the focus stays
  // where it is instead of wrapping round.
  std::size_t next = 0;
  if (now) {
    if (direction > 0) {
      next = *now + 1 < model.shown().size() ? *now + 1 : *now;
    } else {
      next = *now > 0 ? *now - 1 : 0;
    }
  }
  Focus(FindingRow(model, next));
}

std::optional<std::size_t> FindingsList::OnItemChanged(FindingsModel& model,
                                                       const NMLISTVIEW& change) {
  if (filling_ || !(change.uChanged & LVIF_STATE)) return std::nullopt;
  // Moving the focus or the selection also arrives here. Only a change in the box bits counts:
  // 0x1000 to 0x2000 differs in them, a mere selection doesn't.
  if (((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) == 0) return std::nullopt;
  if (change.iItem < 0) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(change.iItem);
  const std::optional<std::size_t> finding = model.FindingOfRow(row);
  if (!finding) return std::nullopt;
  // Only the first row of a finding carries its box, so any other row is evidence.
  if (FindingRow(model, *finding) != change.iItem) {
    // An evidence line has no box of its own: put "none" back.
    filling_ = true;
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = StateImage(0);
    SendMessageW(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    filling_ = false;
    return std::nullopt;
  }
  // 0x2000 shifted by 12 gives 2, the ticked box; the model takes its tick from that.
  const int image = static_cast<int>((change.uNewState & LVIS_STATEIMAGEMASK) >> 12);
  model.SetTicked(*finding, image == 2);
  return finding;
}

}  // namespace vyr::gui
