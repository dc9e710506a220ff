/*
 * Shows a report as a list window whose buttons copy or save the full text, not the rows. The
 * plain view and the question are one function: a confirm label adds a button in front and a
 * Cancel label, and a null one leaves both out. Copying and saving start from the same UTF-8 text
 * with its line ends converted; the clipboard gets it as UTF-16, the file as UTF-8.
 */
#include "tools/vyrgui/report_view.h"

#include <commdlg.h>

#include <cstring>
#include <fstream>

#include "common/win/handles.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

// The report with CR LF line ends, as Windows programs read text.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Looks at what was already written, so "a\nb" gains a CR while an existing CR LF pair is not
    // doubled.
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

bool CopyToClipboard(HWND window, const std::string& report) {
  const std::wstring text = FromUtf8(WithCrLf(report));
  // CF_UNICODETEXT has to end in a null character, hence the extra one.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // SetClipboardData requires memory allocated as moveable, which is why it must be locked to get
  // a pointer for the copy.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(window)) {
    GlobalFree(memory);
    return false;
  }
  // Clears the old contents in all formats and makes this window the clipboard's owner; it has to
  // come before SetClipboardData.
  EmptyClipboard();
  // The clipboard owns the memory once it took it.
  const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  // Freed only when the clipboard refused it; freeing it after success would destroy data that now
  // belongs to the system.
  if (!taken) GlobalFree(memory);
  return taken;
}

void SaveToFile(HWND window, const std::string& report) {
  // Serves both ways: the suggested name goes in, and the chosen path comes back in the same
  // buffer.
  wchar_t path[MAX_PATH] = L"vyr-report.txt";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  // Pairs of label and pattern, each ended by a null. The list needs a second null at its end,
  // which the literal's own terminator supplies.
  dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"txt";
  // Held in a variable because the dialog structure stores only the pointer, which must stay valid
  // until the dialog returns.
  const std::wstring title = FromUtf8(text::kSaveReportTitle);
  dialog.lpstrTitle = title.c_str();
  // OFN_NOCHANGEDIR keeps browsing from moving the process's current folder, on which relative
  // paths depend.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;  // cancelled
  // A byte-order mark, so that every editor reads it as UTF-8.
  const std::string bytes = "\xEF\xBB\xBF" + WithCrLf(report);
  const win::UniqueFile file(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A short write counts as a failure too, so a truncated report is not passed over in silence.
  const bool saved =
      file &&
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (!saved) {
    MessageBoxW(window,
                FromUtf8(text::Format(text::kReportNotSaved, {AnsiToUtf8(ToAnsi(path))})).c_str(),
                FromUtf8(text::kMessageTitle).c_str(), MB_ICONERROR | MB_OK);
  }
}

bool RunView(HWND owner, const char* title, std::vector<ListColumn> columns,
             const std::vector<ReportRow>& rows, const std::string& report, const char* confirm) {
  // Becomes true only through the confirm button, so closing the window in another way answers no.
  // The button handlers hold references to this variable and to report, both of which must outlive
  // the window.
  bool confirmed = false;
  std::vector<ListButton> buttons;
  if (confirm) {
    buttons.push_back({confirm, [&](HWND window, int) {
                         confirmed = true;
                         // Posted rather than sent, so the handler returns before the window
                         // begins to close.
                         PostMessageW(window, WM_CLOSE, 0, 0);
                       }});
  }
  buttons.push_back(
      {text::kButtonCopy, [&](HWND window, int) { CopyToClipboard(window, report); }});
  buttons.push_back({text::kButtonSave, [&](HWND window, int) { SaveToFile(window, report); }});
  ListWindow view(title, std::move(columns), std::move(buttons),
                  confirm ? text::kButtonCancel : nullptr);
  std::vector<std::vector<std::wstring>> cells;
  for (const ReportRow& row : rows) {
    std::vector<std::wstring> line;
    for (const std::string& cell : row) line.push_back(FromUtf8(cell));
    cells.push_back(std::move(line));
  }
  view.SetRows(std::move(cells));
  view.Run(owner);
  return confirmed;
}

}  // namespace

void SaveReport(HWND owner, const std::string& report) {
  SaveToFile(owner, report);
}

void ShowReportView(HWND owner, const char* title, std::vector<ListColumn> columns,
                    const std::vector<ReportRow>& rows, const std::string& report) {
  RunView(owner, title, std::move(columns), rows, report, nullptr);
}

bool AskWithReportView(HWND owner, const char* title, std::vector<ListColumn> columns,
                       const std::vector<ReportRow>& rows, const std::string& report,
                       const char* confirm) {
  return RunView(owner, title, std::move(columns), rows, report, confirm);
}

}  // namespace vyr::gui
