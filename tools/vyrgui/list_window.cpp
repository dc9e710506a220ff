/*
 * Runs a modal window with a list, a row of action buttons and a close button. SetRows hands over
 * the cells and optional sort keys, before Run or from a button's handler while the window is
 * open. Run builds the controls, disables the owner and handles messages until Handle sets done_.
 * The list may be sorted, so two row numbers exist: the shown position and the index into rows_,
 * with order_ mapping the first to the second. Button handlers get the index into rows_, or -1
 * when nothing is chosen.
 */
#include "tools/vyrgui/list_window.h"

#include <commctrl.h>

#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

constexpr wchar_t kClassName[] = L"VyrListWindow";
constexpr int kListId = 100;
// Button i has the id 200 + i; Handle subtracts this again to find its handler.
constexpr int kFirstButtonId = 200;
// Sharing the id that IsDialogMessageW sends for Escape lets the key and the button take the same
// path.
constexpr int kCloseId = IDCANCEL;

void RegisterOnce() {
  // A window class is registered once per process, however many list windows are opened.
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Only a placeholder: Run puts ListWindow::Proc in its place once the window knows its object.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  registered = true;
}

}  // namespace

ListWindow::ListWindow(const char* title, std::vector<ListColumn> columns,
                       std::vector<ListButton> buttons, const char* closeTitle)
    : title_(title),
      columns_(std::move(columns)),
      buttons_(std::move(buttons)),
      closeTitle_(closeTitle ? closeTitle : text::kButtonClose) {}

void ListWindow::SetRows(std::vector<std::vector<std::wstring>> rows,
                         std::vector<std::vector<std::wstring>> sortKeys) {
  rows_ = std::move(rows);
  // Sorting needs one key row for each data row; any other count turns it off. Run reads this flag
  // for the header style, so the rows should be set before it.
  sortable_ = !sortKeys.empty() && sortKeys.size() == rows_.size();
  // Without keys every row keeps its place: the order maps them one to one.
  if (!sortable_) sortKeys.assign(rows_.size(), {});
  order_.SetKeys(std::move(sortKeys));
  // Before Run there is no list to fill; Run calls ShowRows itself.
  if (list_) ShowRows();
}

void ListWindow::Run(HWND owner) {
  RegisterOnce();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RECT area{};
  GetWindowRect(owner, &area);
  window_ =
      CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName,
                      FromUtf8(title_).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                      area.left + 40, area.top + 40, 760, 420, owner, nullptr, instance, nullptr);
  // The object's pointer goes in before the procedure that reads it. Messages sent during creation
  // still go to DefWindowProcW, so Layout never runs before the window is created.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListWindow::Proc));
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                              LVS_SHOWSELALWAYS | (sortable_ ? 0 : LVS_NOSORTHEADER),
                          0, 0, 0, 0, window_, reinterpret_cast<HMENU>(kListId), instance, nullptr);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::wstring text = FromUtf8(columns_[i].title);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = text.data();
    column.cx = columns_[i].width;
    column.iSubItem = static_cast<int>(i);
    SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  // One step more than there are buttons: the last adds the close button. The first one made is
  // the default, which is the close button when there are no others.
  for (std::size_t i = 0; i <= buttons_.size(); ++i) {
    const bool close = i == buttons_.size();
    const int id = close ? kCloseId : kFirstButtonId + static_cast<int>(i);
    HWND b = CreateWindowExW(
        0, L"BUTTON", FromUtf8(close ? closeTitle_ : buttons_[i].title).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, 0, 0,
        0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    buttonWindows_.push_back(b);
  }
  ShowRows();
  Layout();
  // The disabled owner takes no input, which makes this window modal although the loop handles the
  // whole thread's messages.
  EnableWindow(owner, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(list_);
  MSG msg;
  while (!done_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Handles Tab, Enter and Escape; a message it has used must not be dispatched a second time.
    if (IsDialogMessageW(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled before this window goes. Otherwise Windows would find it disabled and
  // might activate another program's window.
  EnableWindow(owner, TRUE);
  SetForegroundWindow(owner);
  DestroyWindow(window_);
  // With list_ null again, SetRows and ShownChosenRow know that there is no control to talk to.
  window_ = list_ = nullptr;
  buttonWindows_.clear();
}

void ListWindow::ShowRows() {
  // A shown position, not a data index: after the row at 3 is deleted, the selection stays at 3,
  // on the row that moved up. If that position is gone, the first row is chosen.
  const int keep = ShownChosenRow();
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t r = 0; r < order_.size(); ++r) {
    const std::vector<std::wstring>& cells = rows_[order_.DataRow(r)];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::wstring text = cells[c];
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.iSubItem = static_cast<int>(c);
      item.pszText = text.data();
      // The first cell creates the item and the later ones only fill its columns, so cell 0 must
      // come first.
      SendMessageW(list_, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, r,
                   reinterpret_cast<LPARAM>(&item));
    }
  }
  if (!rows_.empty()) {
    const int row = keep >= 0 && keep < static_cast<int>(rows_.size()) ? keep : 0;
    LVITEMW state{};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&state));
  }
}

int ListWindow::ShownChosenRow() const {
  if (!list_) return -1;
  return static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Translates the shown position: if sorting put data row 5 on top, choosing the top row gives 5.
int ListWindow::ChosenRow() const {
  const int shown = ShownChosenRow();
  if (shown < 0 || static_cast<std::size_t>(shown) >= order_.size()) return -1;
  return static_cast<int>(order_.DataRow(static_cast<std::size_t>(shown)));
}

void ListWindow::ShowSortMark() {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    // The format is read first and only the arrow bits are changed, so the column's alignment
    // survives. Clearing both bits on each column also removes the arrow from the one sorted
    // before.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (order_.column() == i) item.fmt |= order_.descending() ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

void ListWindow::Layout() {
  RECT client{};
  GetClientRect(window_, &client);
  const int margin = 8, buttonHeight = 26, buttonWidth = 110;
  // Leaves room for the buttons and a margin on both sides of them: in a client area 400 high the
  // list ends at 358 and the buttons run from 366 to 392.
  const int listBottom = client.bottom - margin * 2 - buttonHeight;
  MoveWindow(list_, margin, margin, client.right - 2 * margin, listBottom - margin, TRUE);
  int x = margin;
  for (HWND b : buttonWindows_) {
    MoveWindow(b, x, listBottom + margin, buttonWidth, buttonHeight, TRUE);
    x += buttonWidth + margin;
  }
}

LRESULT CALLBACK ListWindow::Proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ListWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT ListWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_CLOSE:
      // Only ends the loop. Passing the message on would destroy the window here, while Run still
      // has to enable the owner first.
      done_ = true;
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      if (header->idFrom == kListId && header->code == NM_DBLCLK && !buttons_.empty()) {
        // A double click acts like the first button. It can also hit the empty area, so a handler
        // must expect -1.
        buttons_[0].onPress(window_, ChosenRow());
      }
      if (header->idFrom == kListId && header->code == LVN_COLUMNCLICK && sortable_) {
        // The chosen row stays chosen where it moves to.
        const int chosen = ChosenRow();
        order_.SortBy(static_cast<std::size_t>(reinterpret_cast<const NMLISTVIEW*>(l)->iSubItem));
        ShowRows();
        // ShowRows has just chosen the old position again, which may hold another row now; this
        // finds the data row that was chosen and moves the selection there.
        for (std::size_t r = 0; chosen >= 0 && r < order_.size(); ++r) {
          if (order_.DataRow(r) != static_cast<std::size_t>(chosen)) continue;
          LVITEMW state{};
          state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
          state.state = LVIS_FOCUSED | LVIS_SELECTED;
          SendMessageW(list_, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&state));
          SendMessageW(list_, LVM_ENSUREVISIBLE, r, FALSE);
        }
        ShowSortMark();
      }
      break;
    }
    case WM_COMMAND: {
      const int id = LOWORD(w);
      if (id == IDCANCEL) {
        done_ = true;
        return 0;
      }
      // Enter: IsDialogMessage asks for the default button, which is the first.
      const int index = id == IDOK ? 0 : id - kFirstButtonId;
      // Ids below 200 give a negative index and are ignored, as is Enter when there are no
      // buttons.
      if (index >= 0 && index < static_cast<int>(buttons_.size())) {
        buttons_[static_cast<std::size_t>(index)].onPress(window_, ChosenRow());
        // The click moved the focus to the button; giving it back lets the arrow keys go on
        // through the rows.
        SetFocus(list_);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

}  // namespace vyr::gui
