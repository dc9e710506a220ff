// Unpacking a backup archive into the restore's work folder.

#include <cstdint>
#include <optional>
#include <string>

#include "common/file.h"
#include "common/win/delete_folder.h"
#include "engine/platform/platform.h"
#include "engine/repair/restore.h"
#include "engine/repair/zip/zip_format.h"
#include "engine/repair/zip/zip_reader.h"

namespace vyr {

namespace {

// What an entry may declare: the room left on the work folder's volume, so a
// forged size cannot fill the disk. Unknown free space sets no limit; the
// reader still stops one byte past the declared size.
uint64_t FreeSpaceOf(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, nullptr, nullptr)) {
    return zip::kNoSizeLimit;
  }
  return available.QuadPart;
}

// The reader writes an entry under a temporary name beside its target first.
// A name too long for that within the ANSI path limits cannot become a file
// in the work folder, no more than a device name can, and is skipped.
bool FitsInWorkFolder(const std::string& target, const std::string& name) {
  constexpr std::size_t kMaxComponent = 255;
  const std::size_t suffix = zip::TempPathFor(target).size() - target.size();
  return name.size() + suffix <= kMaxComponent && target.size() + suffix <= platform::kMaxPath;
}

// Removes the work folder unless the extraction went through: nothing of a
// damaged archive is restored, not even part of it.
class ExtractionUndo {
 public:
  explicit ExtractionUndo(const std::string& workFolder) : workFolder_(workFolder) {}
  ~ExtractionUndo() {
    if (done_) return;
    try {
      DeleteFolderTree(workFolder_);
    } catch (...) {
      // Memory ran out while cleaning up; the work folder stays.
    }
  }
  ExtractionUndo(const ExtractionUndo&) = delete;
  ExtractionUndo& operator=(const ExtractionUndo&) = delete;

  void Done() { done_ = true; }

 private:
  const std::string& workFolder_;
  bool done_ = false;
};

}  // namespace

bool ExtractBackupArchive(const std::string& workFolder, const std::string& archivePath) {
  zip::ZipReader reader;
  if (!reader.Open(archivePath)) return false;

  // The work folder is deleted with all its content at the end, so it must
  // be new: a folder already there (the archive "Documents.bak" beside the
  // folder Documents) is not ours to delete.
  if (!CreateDirectoryA(workFolder.c_str(), nullptr)) return false;
  ExtractionUndo undo(workFolder);

  for (std::size_t index = 0; index < reader.EntryCount(); ++index) {
    const zip::EntryInfo& entry = reader.Entries()[index];
    if (entry.IsDirectory()) continue;
    // Only the bare file name counts: a folder part, "..", a drive or a
    // device name cannot place anything outside the work folder.
    const std::optional<std::string> name = zip::SafeEntryFileName(entry.name);
    if (!name) continue;
    const std::string target = workFolder + "\\" + *name;
    if (!FitsInWorkFolder(target, *name)) continue;
    if (!reader.ExtractToFile(index, target, FreeSpaceOf(workFolder))) return false;
  }
  undo.Done();
  return true;
}

}  // namespace vyr
