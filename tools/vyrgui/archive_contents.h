// What a backup archive holds, read from its ZIP central directory, for
// telling the user what a restore brought back. Reads no entry data.
#pragma once

#include <string>
#include <vector>

namespace vyr::gui {

// The names of the entries of the central directory held in bytes (the
// file's last part: its central directory and end record). Empty for
// anything that is no such directory; never reads past bytes.
std::vector<std::string> CentralDirectoryNames(const std::string& bytes);

// The archive's entries as a user reads them: folder and file names with
// '\' separators, "registry entries" for the registry files.
std::vector<std::string> ArchiveItems(const std::string& archivePath);

}  // namespace vyr::gui
