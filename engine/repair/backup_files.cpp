// Flattened file copies and the folder list of a backup.
#include "engine/repair/backup.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "engine/platform/handles.h"
#include "engine/repair/backup_paths.h"
#include "engine/repair/text_line.h"

namespace vyr {

namespace {

using backup::FolderWithBackslash;
using backup::WithoutTrailingSeparators;

constexpr std::string_view kDirMark = "%dir%";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class FolderTreeBackup {
 public:
  explicit FolderTreeBackup(std::string_view stagingFolder)
      : staging_(stagingFolder), stagingKey_(ToLower(WithoutTrailingSeparators(stagingFolder))) {}

  // Pre-order: the folder's line goes out before any line of a folder below.
  void Folder(const std::string& folder, const std::string& listed) {
    AppendFolderList(staging_, listed);
    if (backup::IsDriveOrRoot(folder)) return;
    std::vector<std::string> subfolders;
    {
      WIN32_FIND_DATAA data;
      const std::string pattern = folder + "\\*";
      platform::UniqueFind find(FindFirstFileA(pattern.c_str(), &data));
      if (!find) return;
      do {
        const std::string_view name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          BackupFileCopy(staging_, path);
        } else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   ToLower(path) != stagingKey_) {
          subfolders.push_back(path);
        }
      } while (FindNextFileA(find.get(), &data));
    }
    // Entered after the listing is closed: one open search at a time.
    for (const std::string& sub : subfolders) Folder(sub, sub);
  }

 private:
  std::string_view staging_;
  std::string stagingKey_;
};

}  // namespace

std::string FlattenedName(std::string_view path) {
  std::string name(path);
  ReplaceAll(name, ":\\", kDirMark);
  ReplaceAll(name, ":/", kDirMark);
  ReplaceAll(name, "\\", kDirMark);
  // A "/" left in the name would make the copy's name a path again, one that
  // can climb out of the staging folder ("C:\a/../../x").
  ReplaceAll(name, "/", kDirMark);
  return name;
}

bool BackupFileCopy(std::string_view stagingFolder, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string source(path);
  const std::string target = FolderWithBackslash(stagingFolder) + FlattenedName(path);
  // CopyFileA will not replace a read-only or hidden copy left by an earlier
  // call (the copy takes the source's attributes).
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;
}

void AppendFolderList(std::string_view stagingFolder, std::string_view folderPath) {
  AppendTextLine(FolderWithBackslash(stagingFolder) + std::string(kFolderListName), folderPath);
}

void BackupFolderTree(std::string_view stagingFolder, std::string_view folderPath) {
  if (folderPath.empty() || folderPath.find('\0') != std::string_view::npos) return;
  FolderTreeBackup tree(stagingFolder);
  tree.Folder(std::string(WithoutTrailingSeparators(folderPath)), std::string(folderPath));
}

}  // namespace vyr
