// A small modal window around one list view and a row of buttons, for the
// backups view and the ignore list. Modal the plain Win32 way: the owner is
// disabled while it is open and its own loop runs until it closes. Enter
// presses the first button, Esc closes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/vyrgui/row_order.h"

namespace vyr::gui {

struct ListColumn {
  const char* title;
  int width;
};

struct ListButton {
  const char* title;                                  // with its "&" mnemonic
  std::function<void(HWND window, int row)> onPress;  // row: -1 when none is chosen
};

class ListWindow {
 public:
  // The last button, which closes the window as Esc does, says closeTitle.
  ListWindow(const char* title, std::vector<ListColumn> columns, std::vector<ListButton> buttons,
             const char* closeTitle = nullptr);

  // Rows of cells (UTF-16); may be called again from a button. With sort
  // keys (one per cell), a click on a column's header sorts by it; the
  // buttons are still given the row of `rows`.
  void SetRows(std::vector<std::vector<std::wstring>> rows,
               std::vector<std::vector<std::wstring>> sortKeys = {});

  // Shows the window over owner and returns once it is closed.
  void Run(HWND owner);

  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void Layout();
  void ShowRows();
  void ShowSortMark();
  int ShownChosenRow() const;  // the list's position
  int ChosenRow() const;       // the row of the data, -1 for none

  std::string title_;
  std::vector<ListColumn> columns_;
  std::vector<ListButton> buttons_;
  const char* closeTitle_;
  std::vector<std::vector<std::wstring>> rows_;
  RowOrder order_;
  bool sortable_ = false;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  std::vector<HWND> buttonWindows_;
  bool done_ = false;
};

}  // namespace vyr::gui
