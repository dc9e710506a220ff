// A finished job's report in a resizable window instead of a message box,
// which outgrew the screen: one row per item in a scrolling list; Copy puts
// the whole report on the clipboard, Save writes it to a file (UTF-8).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/vyrgui/list_window.h"

namespace vyr::gui {

// Cells in UTF-8.
using ReportRow = std::vector<std::string>;

void ShowReportView(HWND owner, const char* title, std::vector<ListColumn> columns,
                    const std::vector<ReportRow>& rows, const std::string& report);

// Asks where to save a report and writes it there (UTF-8 with a BOM, CR LF);
// says so when it cannot.
void SaveReport(HWND owner, const std::string& report);

// The same view with a question: its first button (Enter) says `confirm`,
// its last Cancel (Esc). True when the user confirmed.
bool AskWithReportView(HWND owner, const char* title, std::vector<ListColumn> columns,
                       const std::vector<ReportRow>& rows, const std::string& report,
                       const char* confirm);

}  // namespace vyr::gui
