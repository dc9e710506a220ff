#include "engine/repair/restore.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/win/code_page.h"
#include "common/win/delete_folder.h"
#include "common/win/folder.h"
#include "common/win/handles.h"
#include "common/win/wow64.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/exact_paths.h"
#include "engine/system/wow64_views.h"

namespace vyr {

namespace {

using win::UniqueHandle;

const std::string kFolderList(kFolderListName);
const std::string kRegistryFile(kRegistryFileName);
const std::string kRegistry64File(kRegistry64FileName);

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
    line = RestoredPath(line);
    folders.push_back(line);
    if (line.back() != '\\') line += '\\';
    CreateDirectoryA(line.c_str(), nullptr);
  }
  return FolderListResult::kRead;
}

// An archive with a manifest says itself what it holds and where each copy
// belongs, by exact names; the copies and the folder list of an older
// archive are read by their names.
struct ManifestContent {
  std::vector<std::wstring> folders;
  struct File {
    std::string entry;
    DWORD attributes;
    std::wstring path;
  };
  std::vector<File> files;
};

enum class ManifestResult { kAbsent, kRead, kDamaged };

ManifestResult ReadManifest(const std::string& workFolder, ManifestContent& content) {
  const std::string path = workFolder + "\\" + std::string(kManifestName);
  if (!platform::PathExists(path)) return ManifestResult::kAbsent;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ManifestResult::kDamaged;
  std::string line;
  const auto next = [&] {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  if (!next() || line != kManifestHeader) return ManifestResult::kDamaged;
  while (next()) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A line of a later form, or one that names no restorable place, is
    // passed over: only what a repair could have taken goes back.
    if (fields.size() == 2 && fields[0] == "folder" && IsRestorablePath(fields[1])) {
      content.folders.push_back(WideOfUtf8(RestoredPath(fields[1])));
    } else if (fields.size() == 4 && fields[0] == "file" && IsRestorablePath(fields[3]) &&
               !fields[1].empty() && fields[1].find_first_of("\\/:") == std::string::npos &&
               fields[2].size() == 8) {
      char* end = nullptr;
      const unsigned long attributes = std::strtoul(fields[2].c_str(), &end, 16);
      if (end != fields[2].c_str() + 8) continue;
      content.files.push_back(
          {fields[1], static_cast<DWORD>(attributes), WideOfUtf8(RestoredPath(fields[3]))});
    }
  }
  return ManifestResult::kRead;
}

// Every file to its exact name, with the levels up to its folder, and its
// attributes.
void RestoreManifestFiles(const std::string& workFolder, const ManifestContent& content,
                          RestoredObjects& restored) {
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  for (const ManifestContent::File& file : content.files) {
    const std::wstring& target = file.path;
    for (std::size_t at = target.find(L'\\', 3); at != std::wstring::npos;
         at = target.find(L'\\', at + 1)) {
      CreateDirectoryW(LongPathForm(target.substr(0, at)).c_str(), nullptr);
    }
    const std::wstring source = win::Widen(workFolder + "\\" + file.entry);
    const std::wstring place = LongPathForm(target);
    if (!CopyFileW(source.c_str(), place.c_str(), FALSE)) continue;
    SetFileAttributesW(place.c_str(), (file.attributes & kKeptAttributes)
                                          ? file.attributes & kKeptAttributes
                                          : FILE_ATTRIBUTE_NORMAL);
    restored.files.push_back(win::Narrow(target));
  }
}

// The keys a registry file names, read before the work folder goes.
std::vector<RestoredKey> ImportedKeys(const std::string& workFolder, const std::string& name) {
  std::ifstream in(workFolder + "\\" + name, std::ios::binary);
  if (!in) return {};
  return RegFileKeys(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Something to restore: a folder list, a registry file, or a copy whose
// name is a path. An archive of nothing else restores nothing.
bool HoldsBackupContent(const std::string& workFolder, const std::vector<std::string>& copies) {
  if (platform::PathExists(workFolder + "\\" + kFolderList) ||
      platform::PathExists(workFolder + "\\" + kRegistryFile) ||
      platform::PathExists(workFolder + "\\" + kRegistry64File)) {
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

// Where there is one view, "Registry.reg" is imported silently by the
// registry editor, in its own process.
RegistryImport StartEditorImport(const std::string& workFolder, const std::string& path) {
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

// Where there are two, each file goes into its own view: the registry
// editor imports into the view of its own build only, so the system's
// console tool imports it with the view named. It runs without a console, so
// that its messages go nowhere, and inherits no handle and no current folder:
// a handle of the work folder's files, or a current folder in it, held by it
// or by a console started for it, would keep the folder from being deleted.
RegistryImport StartViewImport(const std::string& path, Wow64View view) {
  const std::string system = platform::SystemDirectory();
  const std::string tool = system + "\\reg.exe";
  std::string command = "\"" + tool + "\" import \"" + path + "\" /reg:";
  command += view == Wow64View::k64 ? "64" : "32";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(tool.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, system.c_str(), &startup, &process)) {
    return {};
  }
  CloseHandle(process.hThread);
  return {true, UniqueHandle(process.hProcess)};
}

// Starts the import of each registry file the archive holds. Not started
// for a file that is not there or a tool that cannot be run; a file of the
// 64-bit view has no place on 32-bit Windows.
std::vector<RegistryImport> StartRegistryImports(const std::string& workFolder,
                                                 RestoredObjects& restored) {
  std::vector<RegistryImport> imports;
  const struct {
    const std::string& name;
    Wow64View view;
  } files[] = {{kRegistryFile, Wow64View::k32}, {kRegistry64File, Wow64View::k64}};
  for (const auto& file : files) {
    const std::string path = workFolder + "\\" + file.name;
    if (!platform::PathExists(path)) continue;
    RegistryImport import;
    if (win::HasTwoViews()) {
      import = StartViewImport(path, file.view);
    } else if (file.view == Wow64View::k32) {
      import = StartEditorImport(workFolder, path);
    }
    if (!import.started) continue;
    std::vector<RestoredKey> keys = ImportedKeys(workFolder, file.name);
    restored.keys.insert(restored.keys.end(), keys.begin(), keys.end());
    imports.push_back(std::move(import));
  }
  return imports;
}

// The end of every restore that got past the folder list: the work folder
// holds the registry files, so it goes only once every import has ended. An
// import still running after the wait (or one without a process handle) may
// still be reading its file, and the folder stays.
class WorkFolderRemoval {
 public:
  WorkFolderRemoval(const std::string& workFolder, std::vector<RegistryImport> imports)
      : workFolder_(workFolder), imports_(std::move(imports)) {}
  ~WorkFolderRemoval() {
    for (const RegistryImport& import : imports_) {
      if (!ImportEnded(import)) return;
    }
    try {
      DeleteFolderTree(workFolder_);
    } catch (...) {
      // Memory ran out; the work folder stays.
    }
  }
  WorkFolderRemoval(const WorkFolderRemoval&) = delete;
  WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;

 private:
  static bool ImportEnded(const RegistryImport& import) {
    if (!import.started) return true;
    return import.editor &&
           WaitForSingleObject(import.editor.get(), kRegistryImportWaitMs) == WAIT_OBJECT_0;
  }

  const std::string& workFolder_;
  std::vector<RegistryImport> imports_;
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
    if (name == kFolderList || name == kRegistryFile || name == kRegistry64File) continue;
    names.push_back(name);
  }
  return names;
}

bool RestoreBackup(const std::string& archivePath) {
  const std::string workFolder = WorkFolderFor(archivePath);
  if (workFolder.empty()) return false;
  // Everything is unpacked and checked before anything goes back.
  if (!ExtractBackupArchive(workFolder, archivePath)) return false;
  ManifestContent manifest;
  const ManifestResult manifestRead = ReadManifest(workFolder, manifest);
  if (manifestRead == ManifestResult::kDamaged) {
    // Nothing has gone back yet, and nothing can say where it would go.
    DeleteFolderTree(workFolder);
    return false;
  }
  const bool byManifest = manifestRead == ManifestResult::kRead;
  const std::vector<std::string> copies =
      byManifest ? std::vector<std::string>{} : BackedUpFileNames(workFolder);
  if (!byManifest && !HoldsBackupContent(workFolder, copies)) {
    DeleteFolderTree(workFolder);
    return false;
  }
  RestoredObjects restored;
  if (byManifest) {
    // One level each, as they were removed; the files go back below.
    for (const std::wstring& folder : manifest.folders) {
      if (folder.empty()) continue;
      CreateDirectoryW(LongPathForm(folder).c_str(), nullptr);
      restored.folders.push_back(win::Narrow(folder));
    }
  } else if (RecreateListedFolders(workFolder, restored.folders) == FolderListResult::kCannotOpen) {
    return false;
  }

  std::vector<RegistryImport> imports = StartRegistryImports(workFolder, restored);
  {
    // Runs while the files go back; the work folder goes once it has ended.
    const WorkFolderRemoval removal(workFolder, std::move(imports));
    if (byManifest) RestoreManifestFiles(workFolder, manifest, restored);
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
