#include "engine/repair/repair_driver.h"

#include <windows.h>

#include <cstdio>
#include <set>
#include <vector>

#include "common/delete_file.h"
#include "common/delete_folder.h"
#include "common/text.h"
#include "engine/api/state.h"
#include "engine/db/process_sweep.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/fix_script_writer.h"
#include "engine/repair/hosts_rewrite.h"
#include "engine/repair/registry_repair.h"
#include "engine/repair/restart_explorer.h"
#include "engine/repair/stop_file_holders.h"

namespace vyr {

namespace {

void QueueFile(PendingRepairLists& pending, FileItem* item) {
  if (EndsWithExe(item->path)) {
    pending.files.push_front(item);
  } else {
    pending.files.push_back(item);
  }
}

// The single further attempt after a pass: the first failed file that still
// exists, and only when that did not fail, the first failed folder that still
// exists. True when an attempt failed.
bool RetryOnce(const std::vector<std::string>& failedFiles,
               const std::vector<std::string>& failedFolders) {
  for (const std::string& path : failedFiles) {
    if (!platform::PathExists(path)) continue;
    if (!ForceDeleteFile(path)) return true;
    break;
  }
  for (const std::string& path : failedFolders) {
    if (!platform::PathExists(path)) continue;
    return DeleteFolderTree(path) == 0;
  }
  return false;
}

// "%Y%m%d%H%M%S_" of the local time.
std::string TimeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u_", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

}  // namespace

int RepairFinding(int index, const std::string& backupRoot) {
  EngineState& e = Engine();
  if (!e.mainDb.loaded) return 4;
  SweepProcesses(e.ntFamily == 1, false);
  if (!e.pendingRepairs) e.pendingRepairs = std::make_unique<PendingRepairLists>();
  PendingRepairLists& pending = *e.pendingRepairs;
  e.moduleEndings = ToLower(e.moduleEndings);
  if (index < 0 || static_cast<std::size_t>(index) >= e.findings.size() || !e.findings[index]) {
    return 4;
  }
  Finding& finding = *e.findings[index];

  std::optional<std::string> staging;
  if (!backupRoot.empty()) staging = MakeStagingFolder(backupRoot, finding.threatName);

  std::vector<std::string> failedFiles, failedFolders;
  for (const auto& item : finding.fileItems) {
    if (!platform::PathExists(item->path)) continue;
    e.Notify(VYR_CB_REPAIR_ITEM, item->path.c_str());
    if (item->kind == kHostsEntry) {
      if (staging) BackupFileCopy(*staging, item->path);
      RewriteHostsFile(item->path, item->entryKey);
      continue;
    }
    const std::string ending =
        ToLower(item->path.size() > 4 ? item->path.substr(item->path.size() - 4) : item->path);
    if (e.moduleEndings.find(ending) != std::string::npos) StopFileHolders(item->path);
    if (staging) BackupFileCopy(*staging, item->path);
    if (!ForceDeleteFile(item->path)) {
      failedFiles.push_back(item->path);
      QueueFile(pending, item.get());
    }
  }

  for (const auto& item : finding.folderItems) {
    if (!platform::PathExists(item->path)) continue;
    e.Notify(VYR_CB_REPAIR_ITEM, item->path.c_str());
    if (staging) BackupFolderTree(*staging, item->path);
    if (!DeleteFolderTree(item->path)) {
      failedFolders.push_back(item->path);
      pending.folders.push_back(item.get());
    }
  }

  bool headerWritten = false;
  const std::string registryFile = staging ? *staging + "Registry.reg" : std::string();
  for (const auto& item : finding.registryItems) {
    e.Notify(VYR_CB_REPAIR_ITEM, item->displayLine.c_str());
    if (staging) {
      if (!headerWritten) WriteRegistryHeader(registryFile);
      headerWritten = true;
      ExportRegistryItem(*item, registryFile);
    }
    if (RepairRegistryItem(*item) == 0) pending.registry.push_back(item.get());
  }

  RetryOnce(failedFiles, failedFolders);

  if (staging) {
    ArchiveBackupFolder(*staging, ArchivePathFor(backupRoot, TimeStamp(), finding.threatName));
    DeleteStagingFolder(*staging);
  }
  if (e.explorerRecord && e.explorerRecord->terminated && e.ntFamily == 0) RestartExplorer();
  return 1;
}

int RepairPending() {
  EngineState& e = Engine();
  if (!e.pendingRepairs) return 1;
  const PendingRepairLists& pending = *e.pendingRepairs;
  std::set<const Finding*> failedFindings;
  bool somethingFailed = false;
  bool registryFailed = false;
  std::vector<std::string> failedFiles, failedFolders;

  for (FileItem* item : pending.files) {
    if (platform::PathExists(item->path) && !ForceDeleteFile(item->path)) {
      failedFiles.push_back(item->path);
      failedFindings.insert(FindingByOwner(item->owner));
      somethingFailed = true;
    }
  }
  for (FolderItem* item : pending.folders) {
    if (platform::PathExists(item->path) && !DeleteFolderTree(item->path)) {
      failedFolders.push_back(item->path);
      failedFindings.insert(FindingByOwner(item->owner));
      somethingFailed = true;
    }
  }
  for (RegistryItem* item : pending.registry) {
    if (RepairRegistryItem(*item) == 0) {
      failedFindings.insert(FindingByOwner(item->owner));
      somethingFailed = true;
      registryFailed = true;  // this was its second attempt already
    }
  }
  const bool retryFailed = RetryOnce(failedFiles, failedFolders) || registryFailed;
  e.pendingRepairs.reset();

  if (!(retryFailed && somethingFailed)) return 1;
  // Whole Findings are deferred, in the order of `findings`.
  for (const auto& finding : e.findings) {
    if (!finding || !failedFindings.count(finding.get())) continue;
    for (const auto& item : finding->registryItems) {
      AppendFixScriptLine(FixLineKind::kRegistry, nullptr, nullptr, item.get());
    }
    for (const auto& item : finding->fileItems) {
      if (item->kind == kFileOfThreat)
        AppendFixScriptLine(FixLineKind::kFile, item.get(), nullptr, nullptr);
    }
    for (const auto& item : finding->folderItems) {
      AppendFixScriptLine(FixLineKind::kFolder, nullptr, item.get(), nullptr);
    }
  }
  return 5;
}

}  // namespace vyr
