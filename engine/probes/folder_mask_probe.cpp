/*
 * Lists the files of a folder that fit a mask, view by view, records the accepted ones and sweeps
 * their references. Notes left by earlier listings can spare a listing, and a failed one adds to
 * them.
 */
#include "engine/probes/folder_mask_probe.h"

#include <cstring>

#include "common/win/folder.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_index.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/protected_objects.h"
#include "engine/probes/reference_sweep.h"

namespace vyr {

// The dot test drops "." and ".." but also a file such as ".profile". Attributes 0x21 (archive,
// read-only) pass; 0x01 alone does not.
bool MaskTakesEntry(const WIN32_FIND_DATAA& entry) {
  if (entry.cFileName[0] == '\0' || entry.cFileName[0] == '.') return false;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
}

std::string ProbeFolderMask(Finding& finding, std::string folder, std::string mask) {
  if (probes::StopRequested()) return {};
  std::string out;
  // An empty folder is the current one, which may be a system folder too.
  if (MaskMatchesSystemProgram(mask) && IsSystemFolder(folder.empty() ? "." : folder)) return out;
  // Records use the folder as given, the listing uses the reached one: "C:\Temp" and "a.exe" give
  // "C:\Temp\a.exe", an empty folder just "a.exe".
  const std::string prefix = folder.empty() ? std::string() : folder + "\\";
  probes::ForEachPathView(folder, [&] {
    const std::string reachedFolder = folder.empty() ? std::string() : probes::Reach(folder);
    // A folder the scan knows to be absent, or whose listed names the mask
    // cannot match, holds nothing to list.
    if (!reachedFolder.empty() && probes::MaskKnownEmpty(reachedFolder, mask)) return;
    WIN32_FIND_DATAA data;
    win::FolderListing listing((reachedFolder.empty() ? "" : reachedFolder + "\\") + mask);
    while (listing.Next(data)) {
      if (probes::StopRequested()) break;
      if (!MaskTakesEntry(data)) continue;
      probes::CountCheck();
      const std::string name(data.cFileName, strnlen(data.cFileName, sizeof(data.cFileName)));
      const std::string full = prefix + name;
      probes::RecordFilePath(finding, full, probes::Placement::kExecutablesFirst, out);
      // Runs whatever RecordFilePath returned, so a file seen before still has its references
      // swept.
      SweepReferences(finding, full);
    }
    // Path not found means the folder is missing; file not found means it exists but no name fits
    // the mask.
    if (listing.Error() == ERROR_PATH_NOT_FOUND) {
      probes::NotePathAbsent(reachedFolder);
    } else if (listing.Error() == ERROR_FILE_NOT_FOUND && !reachedFolder.empty()) {
      probes::NoteMaskEmpty(reachedFolder);
    }
  });
  return out;
}

}  // namespace vyr
