#include "engine/repair/repair_plan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "common/win/link_check.h"
#include "engine/platform/platform.h"
#include "engine/probes/protected_objects.h"
#include "engine/repair/backup.h"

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

// The existence tests, and what no backup can change: the system's own
// objects and links are never removed, with or without a copy. The probes
// record no protected object, but an item may come from anywhere (a process
// database that names explorer.exe, say): the repair asks again.
void DecideWithoutCopies(RepairPlan& plan) {
  for (RepairStep& step : plan.steps) {
    switch (step.kind) {
      case RepairStep::Kind::kHostsEntry:
        step.fate = platform::PathExists(step.file->path) ? Fate::kRemove : Fate::kSkip;
        break;
      case RepairStep::Kind::kFile:
        if (!platform::PathExists(step.file->path)) {
          step.fate = Fate::kSkip;
        } else if (IsProtectedFile(step.file->path)) {
          step.fate = Fate::kProtected;
        } else {
          step.fate = IsLink(step.file->path) ? Fate::kLink : Fate::kRemove;
        }
        break;
      case RepairStep::Kind::kFolder:
        if (!platform::PathExists(step.folder->path)) {
          step.fate = Fate::kSkip;
        } else if (IsProtectedFolder(step.folder->path)) {
          step.fate = Fate::kProtected;
        } else {
          step.fate =
              FindLinks(step.folder->path) == TreeLinks::kHoldsLink ? Fate::kLink : Fate::kRemove;
        }
        break;
      case RepairStep::Kind::kRegistry: {
        const RegistryItem& item = *step.registry;
        // No existence test: a missing key is simply not there.
        step.fate = item.target == RegistryTarget::kKey && IsProtectedKey(item.root, item.keyPath)
                        ? Fate::kProtected
                        : Fate::kRemove;
        break;
      }
    }
  }
}

// Copies every item that is to be removed into the staging folder; an item
// whose copy fails is left in place.
void MakeCopies(RepairPlan& plan, const std::string& staging) {
  std::optional<bool> hostsCopied;  // the hosts file as it was before the first removal
  // Each registry file gets its header before its first item, whether or not
  // that item's key is there.
  std::map<std::string_view, bool> headerOk;
  for (RepairStep& step : plan.steps) {
    if (step.fate != Fate::kRemove) continue;
    switch (step.kind) {
      case RepairStep::Kind::kHostsEntry:
        if (!hostsCopied) hostsCopied = BackupFileCopy(staging, step.file->path);
        step.entries = {BackupName(step.file->path)};
        if (!*hostsCopied) step.fate = Fate::kNoCopy;
        break;
      case RepairStep::Kind::kFile:
        step.entries = {BackupName(step.file->path)};
        if (!BackupFileCopy(staging, step.file->path)) step.fate = Fate::kNoCopy;
        break;
      case RepairStep::Kind::kFolder: {
        FolderCopy copy = BackupFolderTree(staging, step.folder->path);
        step.entries = std::move(copy.entries);
        if (copy.result == CopyResult::kAbsent) {
          step.fate = Fate::kSkip;
        } else if (copy.holdsLink) {
          step.fate = Fate::kLink;
        } else if (copy.result != CopyResult::kCopied) {
          step.fate = Fate::kNoCopy;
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
        break;
      }
    }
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
  if (file) return file->path;
  if (folder) return folder->path;
  return registry->displayLine;
}

RepairPlan PlanRepair(Finding& finding, const std::string& backupRoot) {
  RepairPlan plan;
  for (const auto& item : finding.fileItems) plan.steps.push_back(FileStep(*item));
  for (const auto& item : finding.folderItems) plan.steps.push_back(FolderStep(*item));
  for (const auto& item : finding.registryItems) plan.steps.push_back(RegistryStep(*item));
  DecideWithoutCopies(plan);

  const auto toRemove = [&] {
    return std::any_of(plan.steps.begin(), plan.steps.end(),
                       [](const RepairStep& s) { return s.fate == Fate::kRemove; });
  };
  if (backupRoot.empty()) {
    for (RepairStep& step : plan.steps) {
      if (step.fate == Fate::kRemove) SetClearance(step, Clearance::kNoBackupAsked);
    }
    return plan;
  }
  if (!toRemove()) return plan;

  // From here on an item is removed only on the strength of a checked copy.
  const std::optional<std::string> staging = MakeStagingFolder(backupRoot, finding.threatName);
  std::optional<VerifiedArchive> archive;
  if (staging) {
    MakeCopies(plan, *staging);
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
