// The backups view: the archives of the backup folder, newest first, with
// their time, threat and size; Restore brings the chosen one back.
#pragma once

#include <string>
#include <vector>

namespace vyr::gui {

class MainWindow;

void ShowBackups(MainWindow& window);

}  // namespace vyr::gui
