// The backups view: the archives of the backup folder, newest first, with
// their time, threat and size; Restore brings the chosen one back.
#pragma once

#include <string>
#include <vector>

namespace vyr::gui {

class MainWindow;

void ShowBackups(MainWindow& window);

// The items an archive holds, as the user knows them: the files and
// folders it puts back and whether it holds registry entries.
std::vector<std::string> RestoredItems(const std::string& archive);

}  // namespace vyr::gui
