/*
 * Turns the ignore list into text rows and runs them in a modal ListWindow whose one action button
 * removes an entry, saves the list and refills the rows. A row number is also the entry's index,
 * because Rows() keeps the order of entries().
 */
#include "tools/vyrgui/ignore_view.h"

#include "tools/vyrgui/list_window.h"
#include "tools/vyrgui/main_window.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

std::vector<std::vector<std::wstring>> Rows(const host::IgnoreList& ignore) {
  std::vector<std::vector<std::wstring>> rows;
  for (const host::IgnoreEntry& e : ignore.entries()) {
    std::wstring evidence;
    // File lines come before registry lines in one cell: two files and one key give "a; b; key".
    for (const auto* lines : {&e.fileEvidence, &e.registryEvidence}) {
      for (const std::string& line : *lines) {
        if (!evidence.empty()) evidence += L"; ";
        evidence += FromAnsi(line);
      }
    }
    rows.push_back({FromAnsi(e.threatName), evidence});
  }
  return rows;
}

}  // namespace

void ShowIgnoreList(MainWindow& main, host::IgnoreList& ignore) {
  const std::string path = main.settings().ignoreListPath;
  if (ignore.entries().empty()) {
    main.Ask(nullptr, text::kIgnoreEmpty, MB_ICONINFORMATION | MB_OK);
    return;
  }
  // The lambda is built before view exists, so it reaches the window through self, which must be
  // set before Run() lets a button be pressed.
  ListWindow* self = nullptr;
  ListWindow view(text::kIgnoreTitle, {{text::kColumnThreat, 220}, {text::kColumnEvidence, 500}},
                  {{text::kButtonRemove, [&](HWND window, int row) {
                      if (row < 0 || !ignore.Remove(static_cast<std::size_t>(row))) return;
                      if (!ignore.Save(path)) {
                        main.Ask(window, text::Format(text::kIgnoreSaveFailed, {AnsiToUtf8(path)}),
                                 MB_ICONERROR | MB_OK);
                      }
                      self->SetRows(Rows(ignore));
                    }}});
  self = &view;
  view.SetRows(Rows(ignore));
  view.Run(main.handle());
}

}  // namespace vyr::gui
