#include "engine/repair/repair_plan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "common/win/code_page.h"
#include "common/win/exact_object.h"
#include "common/win/full_path.h"
#include "common/win/link_check.h"
#include "common/win/registry.h"
#include "common/win/registry_link.h"
#include "engine/model/item_action.h"
#include "engine/platform/platform.h"
#include "engine/probes/hosts_text.h"
#include "engine/probes/protected_objects.h"
#include "engine/repair/backup.h"
#include "engine/repair/exact_paths.h"

namespace vyr {

namespace {

// "%Y%m%d%H%M%S_" of the local time.
std::string TimeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u_", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

RepairStep FileStep(FileItem& item) {
  RepairStep step;
  step.kind = item.kind == kHostsEntry ? RepairStep::Kind::kHostsEntry : RepairStep::Kind::kFile;
  step.file = &item;
  return step;
}

RepairStep FolderStep(FolderItem& item) {
  RepairStep step;
  step.kind = RepairStep::Kind::kFolder;
  step.folder = &item;
  return step;
}

RepairStep RegistryStep(RegistryItem& item) {
  RepairStep step;
  step.kind = RepairStep::Kind::kRegistry;
  step.registry = &item;
  return step;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file of a file item, exactly: absent, a link below its base, or
// present with the stamp it carries now.
Fate ExamineFile(FileItem& item, const PathBases& bases, win::ExactContext& checks) {
  const win::ExactPath path = bases.Of(item.path);
  const win::ExactObject object = win::OpenExact(path, 0, kShareAll, &checks);
  switch (object.state) {
    case win::ObjectState::kAbsent:
      return NamedOnlyByBestFit(item.path) ? Fate::kNotExact : Fate::kSkip;
    case win::ObjectState::kLink:
      return Fate::kLink;
    case win::ObjectState::kUnreadable:
      return Fate::kNoCopy;
    case win::ObjectState::kPresent:
      break;
  }
  // A folder where the evidence saw a file is not the object reported.
  if (object.folder) return Fate::kChanged;
  item.exact = ExactEntry{path.path, static_cast<uint32_t>(path.baseLength), object.stamp, false};
  return Fate::kRemove;
}

// The existence tests, and what no backup can change: the system's own
// objects and links are never removed, with or without a copy. The probes
// record no protected object, but an item may come from anywhere (a process
// database that names explorer.exe, say): the repair asks again.
void DecideWithoutCopies(RepairPlan& plan, const PathBases& bases, win::ExactContext& checks) {
  for (RepairStep& step : plan.steps) {
    switch (step.kind) {
      case RepairStep::Kind::kHostsEntry:
        if (!platform::PathExists(step.file->path)) {
          step.fate = Fate::kSkip;
        } else {
          // Replacing a linked hosts file would put a plain file in the link's place.
          step.fate = IsLink(step.file->path) ? Fate::kLink : Fate::kRemove;
        }
        break;
      case RepairStep::Kind::kFile:
        step.file->exact.reset();
        if (IsProtectedFile(step.file->path)) {
          step.fate = platform::PathExists(step.file->path) ? Fate::kProtected : Fate::kSkip;
        } else {
          step.fate = ExamineFile(*step.file, bases, checks);
        }
        break;
      case RepairStep::Kind::kFolder: {
        step.folder->tree.clear();
        const win::ExactPath path = bases.Of(step.folder->path);
        const win::ExactObject object = win::OpenExact(path, 0, kShareAll, &checks);
        if (object.state == win::ObjectState::kAbsent) {
          step.fate = NamedOnlyByBestFit(step.folder->path) ? Fate::kNotExact : Fate::kSkip;
        } else if (IsProtectedFolder(step.folder->path)) {
          step.fate = Fate::kProtected;
        } else if (object.state == win::ObjectState::kLink) {
          step.fate = Fate::kLink;
        } else if (object.state == win::ObjectState::kUnreadable) {
          step.fate = Fate::kNoCopy;
        } else {
          step.fate = object.folder ? Fate::kRemove : Fate::kChanged;
        }
        break;
      }
      case RepairStep::Kind::kRegistry: {
        const RegistryItem& item = *step.registry;
        // No existence test: a missing key is simply not there.
        if (item.target == RegistryTarget::kKey && IsProtectedKey(item.root, item.keyPath)) {
          step.fate = Fate::kProtected;
        } else if (win::KeyPathHasLink(win::RootKey(item.root), item.keyPath, item.view)) {
          step.fate = Fate::kLink;
        } else if (RegistryNamedOnlyByBestFit(item.root, item.keyPath, item.valueName, item.target,
                                              item.view)) {
          step.fate = Fate::kNotExact;
        } else {
          step.fate = Fate::kRemove;
        }
        break;
      }
    }
  }
}

// Without a backup the items are only examined: the removal still takes
// exactly what was found, nothing that comes in its place.
void ExamineTrees(RepairPlan& plan, const PathBases& bases, win::ExactContext& checks) {
  for (RepairStep& step : plan.steps) {
    if (step.fate != Fate::kRemove || step.kind != RepairStep::Kind::kFolder) continue;
    FolderCopy tree = ExamineFolderTree(nullptr, bases.Of(step.folder->path), nullptr, &checks);
    if (tree.result == CopyResult::kAbsent) {
      step.fate = Fate::kSkip;
    } else if (tree.holdsLink) {
      step.fate = Fate::kLink;
    } else if (tree.result != CopyResult::kCopied) {
      step.fate = Fate::kNoCopy;
    } else {
      step.folder->tree = std::move(tree.tree);
    }
  }
}

// Copies every item that is to be removed into the staging folder; an item
// whose copy fails is left in place.
void MakeCopies(RepairPlan& plan, const std::string& staging, const PathBases& bases,
                win::ExactContext& checks) {
  std::optional<bool> hostsCopied;  // the hosts file as it was before the first removal
  // Each registry file gets its header before its first item, whether or not
  // that item's key is there.
  std::map<std::string_view, bool> headerOk;
  Manifest manifest;
  for (RepairStep& step : plan.steps) {
    if (step.fate != Fate::kRemove) continue;
    switch (step.kind) {
      case RepairStep::Kind::kHostsEntry:
        if (!hostsCopied) hostsCopied = BackupFileCopy(staging, step.file->path);
        step.entries = {BackupName(step.file->path), std::string(kManifestName)};
        if (!*hostsCopied) {
          step.fate = Fate::kNoCopy;
          break;
        }
        // The restore adds these names back, keeping what the file holds then.
        for (const std::string& pair : hosts::SplitPairKeys(step.file->entryKey)) {
          const std::size_t tab = pair.find('\t');
          if (tab == std::string::npos) continue;
          manifest.AddHostsPair(step.entries.front(), step.file->path, pair.substr(0, tab),
                                pair.substr(tab + 1));
        }
        break;
      case RepairStep::Kind::kFile: {
        FileCopy copy = BackupExactFile(staging, bases.Of(step.file->path), manifest, &checks);
        step.entries = {copy.name, std::string(kManifestName)};
        if (copy.result == CopyResult::kAbsent) {
          step.fate = Fate::kSkip;
        } else if (copy.link) {
          step.fate = Fate::kLink;
        } else if (copy.result != CopyResult::kCopied ||
                   !(copy.entry.stamp == step.file->exact->stamp)) {
          // Not the object examined a moment ago, or no whole copy of it.
          step.fate = Fate::kNoCopy;
        }
        break;
      }
      case RepairStep::Kind::kFolder: {
        FolderCopy copy =
            ExamineFolderTree(&staging, bases.Of(step.folder->path), &manifest, &checks);
        step.entries = std::move(copy.entries);
        step.entries.emplace_back(kManifestName);
        if (copy.result == CopyResult::kAbsent) {
          step.fate = Fate::kSkip;
        } else if (copy.holdsLink) {
          step.fate = Fate::kLink;
        } else if (copy.result != CopyResult::kCopied) {
          step.fate = Fate::kNoCopy;
        } else {
          step.folder->tree = std::move(copy.tree);
        }
        break;
      }
      case RepairStep::Kind::kRegistry: {
        const std::string_view name = RegistryFileNameFor(step.registry->view);
        const std::string registryFile = staging + std::string(name);
        if (!headerOk.contains(name)) headerOk[name] = WriteRegistryHeader(registryFile);
        const CopyResult result = headerOk[name] ? ExportRegistryItem(*step.registry, registryFile)
                                                 : CopyResult::kIncomplete;
        step.entries = {std::string(name)};
        if (result == CopyResult::kIncomplete) step.fate = Fate::kNoCopy;
        // The restore puts back only what the manifest names.
        if (result == CopyResult::kCopied) {
          manifest.AddRegistry(name, *step.registry);
          step.entries.emplace_back(kManifestName);
        }
        break;
      }
    }
  }
  // Without its manifest the archive cannot say where a copy belongs: the
  // files and folders are then not removed (their entries name it).
  if (!manifest.lines.empty()) WriteManifest(staging, manifest);
}

// The backup must not lie in what the repair removes: it would be deleted
// with it. Judged by the objects themselves (every folder from the backup
// root up), so that no spelling (letter case, "/", short names, a trailing
// separator, a link) hides it.
bool BackupRootInRemovedFolder(const std::string& backupRoot, const RepairPlan& plan,
                               const PathBases& bases, win::ExactContext& checks) {
  std::vector<FileStamp> removed;
  for (const RepairStep& step : plan.steps) {
    if (step.fate != Fate::kRemove || step.kind != RepairStep::Kind::kFolder) continue;
    const win::ExactObject object =
        win::OpenExact(bases.Of(step.folder->path), 0, kShareAll, &checks);
    if (object.state == win::ObjectState::kPresent) removed.push_back(object.stamp);
  }
  if (removed.empty()) return false;
  std::wstring full = win::FullPath(win::Widen(backupRoot));
  if (full.empty()) return true;  // cannot tell: refused
  for (;;) {
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    win::UniqueFile handle(
        CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) {
      if (const std::optional<FileStamp> stamp = win::StampOf(handle.get())) {
        for (const FileStamp& r : removed) {
          if (SameObject(r, *stamp)) return true;
        }
      }
    }
    const std::size_t cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 >= full.size() || full.size() <= 3) return false;
    full.resize(cut + 1);
  }
}

bool InArchive(const RepairStep& step, const std::vector<std::string>& archived) {
  return std::all_of(step.entries.begin(), step.entries.end(), [&](const std::string& entry) {
    return std::find(archived.begin(), archived.end(), entry) != archived.end();
  });
}

void SetClearance(RepairStep& step, Clearance clearance) {
  if (step.file) step.file->clearance = clearance;
  if (step.folder) step.folder->clearance = clearance;
  if (step.registry) step.registry->clearance = clearance;
}

}  // namespace

const std::string& RepairStep::Text() const {
  if (file) return ItemText(*file);
  if (folder) return ItemText(*folder);
  return ItemText(*registry);
}

RepairPlan PlanRepair(Finding& finding, const std::string& backupRoot, win::ExactContext& checks) {
  RepairPlan plan;
  for (const auto& item : finding.fileItems) plan.steps.push_back(FileStep(*item));
  for (const auto& item : finding.folderItems) plan.steps.push_back(FolderStep(*item));
  for (const auto& item : finding.registryItems) plan.steps.push_back(RegistryStep(*item));
  const PathBases bases;
  DecideWithoutCopies(plan, bases, checks);

  const auto toRemove = [&] {
    return std::any_of(plan.steps.begin(), plan.steps.end(),
                       [](const RepairStep& s) { return s.fate == Fate::kRemove; });
  };
  if (backupRoot.empty()) {
    ExamineTrees(plan, bases, checks);
    for (RepairStep& step : plan.steps) {
      if (step.fate == Fate::kRemove) SetClearance(step, Clearance::kNoBackupAsked);
    }
    return plan;
  }
  if (!toRemove()) return plan;

  // From here on an item is removed only on the strength of a checked copy.
  if (BackupRootInRemovedFolder(backupRoot, plan, bases, checks)) {
    for (RepairStep& step : plan.steps) {
      if (step.fate == Fate::kRemove) step.fate = Fate::kNoCopy;
    }
    plan.backupFailed = true;
    return plan;
  }
  const std::optional<std::string> staging = MakeStagingFolder(backupRoot, finding.threatName);
  std::optional<VerifiedArchive> archive;
  if (staging) {
    MakeCopies(plan, *staging, bases, checks);
    if (toRemove()) {
      archive = ArchiveBackupFolder(*staging, backupRoot, TimeStamp(), finding.threatName);
    }
    // The copies are in the archive, or nothing is removed: either way the
    // staging folder has served.
    DeleteStagingFolder(*staging);
  }
  if (archive) plan.archivePath = archive->path;
  for (RepairStep& step : plan.steps) {
    if (step.fate != Fate::kRemove) continue;
    if (archive && InArchive(step, archive->entries)) {
      SetClearance(step, Clearance::kArchived);
    } else {
      step.fate = Fate::kNoCopy;
      plan.backupFailed = plan.backupFailed || !archive;
    }
  }
  return plan;
}

}  // namespace vyr
