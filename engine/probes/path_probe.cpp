#include "engine/probes/path_probe.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/win/file_identity.h"
#include "common/win/folder.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/probe_index.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/protected_objects.h"
#include "engine/probes/reference_sweep.h"
#include "engine/probes/shell_folder.h"

namespace vyr {
namespace {

using probes::Placement;

// Which folder a path reaches, whatever links it went through.
using FolderId = win::FileIdentity;

std::optional<FolderId> IdentifyFolder(const std::string& path) {
  const std::string reached = probes::Reach(path);
  if (probes::PathKnownAbsent(reached)) return std::nullopt;
  return win::IdentifyFile(reached);
}

// The folders being listed, from the walk's root down to the current one.
// A subfolder that is one of them (a link back up the tree, as Wine's
// profile folders can form) is not entered: each pass round such a loop
// would list the whole tree again, once for every link on it.
using WalkPath = std::vector<FolderId>;

void ProbeOne(Finding& finding, int walkFlag, const std::string& path, std::optional<FolderId> id,
              bool walkRoot, WalkPath& walkPath, std::string& out);

void WalkFolder(Finding& finding, int walkFlag, const std::string& path, WalkPath& walkPath,
                std::string& out) {
  WIN32_FIND_DATAA data;
  for (win::FolderListing listing(probes::Reach(path) + "\\*.*"); listing.Next(data);) {
    if (probes::StopRequested()) return;
    const std::string name(data.cFileName, strnlen(data.cFileName, sizeof(data.cFileName)));
    if (name.empty()) continue;
    const std::string full = path + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name.front() == '.') continue;
      const std::optional<FolderId> id = IdentifyFolder(full);
      if (id && std::find(walkPath.begin(), walkPath.end(), *id) != walkPath.end()) continue;
      ProbeOne(finding, walkFlag, full, id, false, walkPath, out);
    } else {
      probes::CountCheck();
      probes::RecordFilePath(finding, full, Placement::kExecutablesFirst, out);
      SweepReferences(finding, full);
    }
  }
}

// One call of the probe on one path; the walk makes one for each subfolder.
void ProbeOne(Finding& finding, int walkFlag, const std::string& path, std::optional<FolderId> id,
              bool walkRoot, WalkPath& walkPath, std::string& out) {
  if (probes::StopRequested()) return;
  probes::CountLook(path);
  const std::string reached = probes::Reach(path);
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  const bool exists = probes::Exists(reached, &attributes);
  const bool known = attributes != INVALID_FILE_ATTRIBUTES;
  const bool directory = known && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (walkFlag == 0) {
    if (exists) {
      // A folder is a shell folder; whether a file is one (an archive the
      // shell opens as a folder) only the shell can say.
      if (directory || IsShellFolder(reached)) {
        probes::RecordFolder(finding, path, out);
      } else {
        probes::RecordFilePath(finding, path, Placement::kExecutablesFirst, out);
      }
    }
    SweepReferences(finding, path);
    return;
  }
  if (!exists) {
    SweepReferences(finding, path);
    return;
  }
  if (walkRoot) {
    // A file has no tree: the walk flag records it as the file it is.
    if (known ? !directory : !platform::IsDirectory(reached)) {
      probes::RecordFilePath(finding, path, Placement::kExecutablesFirst, out);
      SweepReferences(finding, path);
      return;
    }
    // A well-known folder's tree holds the system's and other programs' files.
    if (IsProtectedFolder(path)) return;
  }
  probes::RecordFolder(finding, path, out);
  // A folder that cannot be identified cannot be told apart from another;
  // the path-length limit of the listing still ends a loop through it.
  if (id) walkPath.push_back(*id);
  WalkFolder(finding, walkFlag, path, walkPath, out);
  if (id) walkPath.pop_back();
}

}  // namespace

std::string ProbePath(Finding& finding, int walkFlag, std::string path) {
  if (probes::StopRequested()) return {};
  std::string out;
  probes::ForEachPathView(path, [&] {
    WalkPath walkPath;
    ProbeOne(finding, walkFlag, path, walkFlag != 0 ? IdentifyFolder(path) : std::nullopt, true,
             walkPath, out);
  });
  return out;
}

}  // namespace vyr
