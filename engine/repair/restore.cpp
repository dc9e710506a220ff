#include "engine/repair/restore.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/win/delete_folder.h"
#include "common/win/folder.h"
#include "common/win/handles.h"
#include "engine/platform/platform.h"

namespace vyr {

namespace {

using win::UniqueHandle;

constexpr char kFolderList[] = "Folder.dat";
constexpr char kRegistryFile[] = "Registry.reg";

// A registry editor that hangs must not hold the host for ever.
constexpr DWORD kRegistryImportWaitMs = 60000;

enum class FolderListResult { kAbsent, kRead, kCannotOpen };

// Re-creates the folders "Folder.dat" lists, one line each, up to the first
// empty line. Each is created on its own level only, as it was removed.
FolderListResult RecreateListedFolders(const std::string& workFolder,
                                       std::vector<std::string>& folders) {
  const std::string path = workFolder + "\\" + kFolderList;
  if (!platform::PathExists(path)) return FolderListResult::kAbsent;
  std::ifstream list(path, std::ios::binary);
  if (!list) return FolderListResult::kCannotOpen;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    folders.push_back(line);
    if (line.back() != '\\') line += '\\';
    CreateDirectoryA(line.c_str(), nullptr);
  }
  return FolderListResult::kRead;
}

// The keys a registry file names, read before the work folder goes.
std::vector<RestoredKey> ImportedKeys(const std::string& workFolder) {
  std::ifstream in(workFolder + "\\" + kRegistryFile, std::ios::binary);
  if (!in) return {};
  return RegFileKeys(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Something to restore: a folder list, a registry file, or a copy whose
// name is a path. An archive of nothing else restores nothing.
bool HoldsBackupContent(const std::string& workFolder, const std::vector<std::string>& copies) {
  if (platform::PathExists(workFolder + "\\" + kFolderList) ||
      platform::PathExists(workFolder + "\\" + kRegistryFile)) {
    return true;
  }
  for (const std::string& name : copies) {
    if (OriginalPathOf(name)) return true;
  }
  return false;
}

struct RegistryImport {
  bool started = false;
  UniqueHandle editor;  // empty when the shell gave no process to wait for
};

// Starts the silent import of "Registry.reg" in the registry editor's own
// process. Not started when there is nothing to import or the editor cannot
// be run.
RegistryImport StartRegistryImport(const std::string& workFolder) {
  const std::string path = workFolder + "\\" + kRegistryFile;
  if (!platform::PathExists(path)) return {};
  const std::string parameters = "-s \"" + path + "\"";
  const std::string directory = workFolder + "\\";
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = "regedit";
  info.lpParameters = parameters.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info)) return {};
  return {true, UniqueHandle(info.hProcess)};
}

// The end of every restore that got past the folder list: the work folder
// holds "Registry.reg", so it goes only once the editor has ended. An editor
// still running after the wait (or one without a process handle) may still
// be reading it, and the folder stays.
class WorkFolderRemoval {
 public:
  WorkFolderRemoval(const std::string& workFolder, RegistryImport import)
      : workFolder_(workFolder), import_(std::move(import)) {}
  ~WorkFolderRemoval() {
    if (!ImportEnded()) return;
    try {
      DeleteFolderTree(workFolder_);
    } catch (...) {
      // Memory ran out; the work folder stays.
    }
  }
  WorkFolderRemoval(const WorkFolderRemoval&) = delete;
  WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;

 private:
  bool ImportEnded() const {
    if (!import_.started) return true;
    return import_.editor &&
           WaitForSingleObject(import_.editor.get(), kRegistryImportWaitMs) == WAIT_OBJECT_0;
  }

  const std::string& workFolder_;
  RegistryImport import_;
};

}  // namespace

std::string WorkFolderFor(const std::string& archivePath) {
  const std::size_t separator = archivePath.find_last_of("\\/");
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const std::string name = archivePath.substr(nameStart);
  const std::string base = name.substr(0, name.rfind('.'));
  if (base.empty()) return {};
  return archivePath.substr(0, nameStart) + base;
}

std::vector<std::string> BackedUpFileNames(const std::string& workFolder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  for (win::FolderListing listing(workFolder + "\\*.*"); listing.Next(data);) {
    if (win::IsFolder(data)) continue;
    const std::string name = data.cFileName;
    if (name == kFolderList || name == kRegistryFile) continue;
    names.push_back(name);
  }
  return names;
}

bool RestoreBackup(const std::string& archivePath) {
  const std::string workFolder = WorkFolderFor(archivePath);
  if (workFolder.empty()) return false;
  // Everything is unpacked and checked before anything goes back.
  if (!ExtractBackupArchive(workFolder, archivePath)) return false;
  const std::vector<std::string> copies = BackedUpFileNames(workFolder);
  if (!HoldsBackupContent(workFolder, copies)) {
    DeleteFolderTree(workFolder);
    return false;
  }
  RestoredObjects restored;
  if (RecreateListedFolders(workFolder, restored.folders) == FolderListResult::kCannotOpen) {
    return false;
  }

  RegistryImport import = StartRegistryImport(workFolder);
  if (import.started) restored.keys = ImportedKeys(workFolder);
  {
    // Runs while the files go back; the work folder goes once it has ended.
    const WorkFolderRemoval removal(workFolder, std::move(import));
    for (const std::string& name : copies) {
      if (std::optional<std::string> path = CopyBackToOriginal(workFolder, name)) {
        restored.files.push_back(std::move(*path));
      }
    }
  }
  CancelDeferredRemovals(restored);
  return true;
}

}  // namespace vyr
