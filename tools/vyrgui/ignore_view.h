// The ignore list in a window: every entry with its threat and evidence;
// Remove takes the chosen one off the list (and saves it at once).
#pragma once

#include "tools/host/ignore_list.h"

namespace vyr::gui {

class MainWindow;

void ShowIgnoreList(MainWindow& window, host::IgnoreList& ignore);

}  // namespace vyr::gui
