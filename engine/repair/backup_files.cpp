// Flattened file copies and the folder list of a backup.
#include "engine/repair/backup.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/folder.h"
#include "common/win/handles.h"
#include "common/win/link_check.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup_paths.h"
#include "engine/repair/text_line.h"
#include "engine/system/wow64_views.h"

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

// Deep enough for any tree within the path limits.
constexpr int kMaxFolderDepth = 512;

class FolderTreeBackup {
 public:
  FolderTreeBackup(std::string_view stagingFolder, FolderCopy& copy)
      : staging_(stagingFolder),
        stagingKey_(ToLower(WithoutTrailingSeparators(stagingFolder))),
        copy_(copy) {}

  // Pre-order: the folder's line goes out before any line of a folder below.
  // False as soon as anything of the tree is left out.
  bool Folder(const std::string& folder, const std::string& listed, int depth) {
    if (depth > kMaxFolderDepth || !AppendFolderList(staging_, listed)) return false;
    std::vector<std::string> subfolders;
    {
      WIN32_FIND_DATAA data;
      win::FolderListing listing(folder + "\\*");
      while (listing.Next(data)) {
        const std::string path = folder + "\\" + data.cFileName;
        if (!win::IsFolder(data)) {
          if (!BackupFileCopy(staging_, path)) return false;
          copy_.entries.push_back(BackupName(path));
        } else if (ToLower(path) != stagingKey_) {
          subfolders.push_back(path);
        }
      }
      // A folder that cannot be listed to its end holds what is not copied.
      if (listing.Error() != ERROR_NO_MORE_FILES) return false;
    }
    // Entered after the listing is closed: one open search at a time.
    for (const std::string& sub : subfolders) {
      if (!Folder(sub, sub, depth + 1)) return false;
    }
    return true;
  }

 private:
  std::string_view staging_;
  std::string stagingKey_;
  FolderCopy& copy_;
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

std::string BackupName(std::string_view path) {
  return FlattenedName(ArchivedPath(path));
}

bool BackupFileCopy(std::string_view stagingFolder, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string source(path);
  const std::string target = FolderWithBackslash(stagingFolder) + BackupName(path);
  // CopyFileA will not replace a read-only or hidden copy left by an earlier
  // call (the copy takes the source's attributes).
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;
}

bool AppendFolderList(std::string_view stagingFolder, std::string_view folderPath) {
  return AppendTextLine(FolderWithBackslash(stagingFolder) + std::string(kFolderListName),
                        ArchivedPath(folderPath));
}

FolderCopy BackupFolderTree(std::string_view stagingFolder, std::string_view folderPath) {
  FolderCopy copy;
  if (folderPath.empty() || folderPath.find('\0') != std::string_view::npos ||
      backup::IsDriveOrRoot(folderPath)) {
    copy.result = CopyResult::kIncomplete;
    return copy;
  }
  const std::string folder(WithoutTrailingSeparators(folderPath));
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return copy;  // kAbsent
  // Checked whole before anything is copied: the deletion would follow a
  // link anywhere below.
  switch (FindLinks(folder)) {
    case TreeLinks::kNone:
      break;
    case TreeLinks::kHoldsLink:
      copy.holdsLink = true;
      copy.result = CopyResult::kIncomplete;
      return copy;
    case TreeLinks::kUnreadable:
      copy.result = CopyResult::kIncomplete;
      return copy;
  }
  copy.entries.emplace_back(kFolderListName);
  FolderTreeBackup tree(stagingFolder, copy);
  copy.result = tree.Folder(folder, std::string(folderPath), 0) ? CopyResult::kCopied
                                                                : CopyResult::kIncomplete;
  return copy;
}

}  // namespace vyr
