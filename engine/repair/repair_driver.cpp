#include "engine/repair/repair_driver.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/delete_file.h"
#include "common/win/delete_folder.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/process_sweep.h"
#include "engine/repair/fix_script_writer.h"
#include "engine/repair/hosts_rewrite.h"
#include "engine/repair/registry_repair.h"
#include "engine/repair/repair_plan.h"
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

// Deletions that failed in a pass, tried once more each: the paths that
// still fail are what remains.
struct FailedDeletions {
  std::vector<FileItem*> files;
  std::vector<FolderItem*> folders;

  void RetryEach() {
    std::erase_if(files, [](FileItem* item) {
      return !platform::PathExists(item->path) || ForceDeleteFile(item->path);
    });
    std::erase_if(folders, [](FolderItem* item) {
      return !platform::PathExists(item->path) || DeleteFolderTree(item->path);
    });
  }
};

int RefusalCode(Fate fate) {
  switch (fate) {
    case Fate::kProtected:
      return VYR_CB_REPAIR_PROTECTED;
    case Fate::kLink:
      return VYR_CB_REPAIR_LINK;
    default:
      return VYR_CB_REPAIR_NO_COPY;
  }
}

void RemoveFile(FileItem& item, PendingRepairLists& pending, FailedDeletions& failed) {
  EngineState& e = Engine();
  const std::string ending =
      ToLower(item.path.size() > 4 ? item.path.substr(item.path.size() - 4) : item.path);
  if (e.moduleEndings.find(ending) != std::string::npos) StopFileHolders(item.path);
  if (!ForceDeleteFile(item.path)) {
    failed.files.push_back(&item);
    QueueFile(pending, &item);
  }
}

void RemoveFolder(FolderItem& item, PendingRepairLists& pending, FailedDeletions& failed) {
  if (!DeleteFolderTree(item.path)) {
    failed.folders.push_back(&item);
    pending.folders.push_back(&item);
  }
}

// The second phase: every item whose copy is safe goes, in the order of its
// list, each announced to the host; every item left in place is named with
// the reason.
void RemoveItems(const RepairPlan& plan, PendingRepairLists& pending) {
  EngineState& e = Engine();
  FailedDeletions failed;
  for (const RepairStep& step : plan.steps) {
    if (step.fate == Fate::kSkip) continue;
    if (step.fate != Fate::kRemove) {
      e.Notify(RefusalCode(step.fate), step.Text().c_str());
      continue;
    }
    e.Notify(VYR_CB_REPAIR_ITEM, step.Text().c_str());
    switch (step.kind) {
      case RepairStep::Kind::kHostsEntry:
        RewriteHostsFile(step.file->path, step.file->entryKey);
        break;
      case RepairStep::Kind::kFile:
        RemoveFile(*step.file, pending, failed);
        break;
      case RepairStep::Kind::kFolder:
        RemoveFolder(*step.folder, pending, failed);
        break;
      case RepairStep::Kind::kRegistry:
        if (!RepairRegistryItem(*step.registry)) pending.registry.push_back(step.registry);
        break;
    }
  }
  failed.RetryEach();
}

bool Refused(const RepairPlan& plan) {
  for (const RepairStep& step : plan.steps) {
    if (step.fate != Fate::kSkip && step.fate != Fate::kRemove) return true;
  }
  return false;
}

// Writes the fix-script lines of a whole Finding, for the items that may be
// removed later: its registry items, its files (hosts entries have none),
// its folders.
void DeferFinding(const Finding& finding) {
  for (const auto& item : finding.registryItems) {
    if (item->clearance != Clearance::kNone) AppendFixScriptOp(FixOpFor(*item));
  }
  for (const auto& item : finding.fileItems) {
    if (item->kind == kFileOfThreat && item->clearance != Clearance::kNone) {
      AppendFixScriptOp(FixOpFor(*item));
    }
  }
  for (const auto& item : finding.folderItems) {
    if (item->clearance != Clearance::kNone) AppendFixScriptOp(FixOpFor(*item));
  }
}

// An item that still stands after the retries.
struct Remaining {
  std::string owner;
  std::string text;  // what the host hears
  Clearance clearance;
  FixScriptOp op;
};

template <class Item>
Remaining RemainingItem(const Item& item, const std::string& text) {
  return {item.owner, text, item.clearance, FixOpFor(item)};
}

}  // namespace

RepairResult RepairFinding(int index, const std::string& backupRoot) {
  EngineState& e = Engine();
  if (!e.mainDb.loaded) return RepairResult::kNoSuchFinding;
  SweepProcesses(e.ntFamily == 1, false);
  if (!e.pendingRepairs) e.pendingRepairs = std::make_unique<PendingRepairLists>();
  PendingRepairLists& pending = *e.pendingRepairs;
  e.moduleEndings = ToLower(e.moduleEndings);
  if (index < 0 || static_cast<std::size_t>(index) >= e.findings.size() || !e.findings[index]) {
    return RepairResult::kNoSuchFinding;
  }
  Finding& finding = *e.findings[index];

  // Copies first, checked in their archive; removals only after that.
  const RepairPlan plan = PlanRepair(finding, backupRoot);
  RemoveItems(plan, pending);

  if (e.explorerRecord && e.explorerRecord->terminated && e.ntFamily == 0) RestartExplorer();
  if (plan.backupFailed) return RepairResult::kBackupFailed;
  return Refused(plan) ? RepairResult::kPartial : RepairResult::kRepaired;
}

DeferResult RepairPending() {
  EngineState& e = Engine();
  if (!e.pendingRepairs) return DeferResult::kNothingLeft;
  const PendingRepairLists& pending = *e.pendingRepairs;
  FailedDeletions failed;
  std::vector<RegistryItem*> failedRegistry;

  for (FileItem* item : pending.files) {
    if (platform::PathExists(item->path) && !ForceDeleteFile(item->path)) {
      failed.files.push_back(item);
    }
  }
  for (FolderItem* item : pending.folders) {
    if (platform::PathExists(item->path) && !DeleteFolderTree(item->path)) {
      failed.folders.push_back(item);
    }
  }
  // Queued after their first failure: this was the second attempt.
  for (RegistryItem* item : pending.registry) {
    if (!RepairRegistryItem(*item)) failedRegistry.push_back(item);
  }
  failed.RetryEach();
  e.pendingRepairs.reset();

  std::vector<Remaining> remaining;
  for (FileItem* item : failed.files) remaining.push_back(RemainingItem(*item, item->path));
  for (FolderItem* item : failed.folders) remaining.push_back(RemainingItem(*item, item->path));
  for (RegistryItem* item : failedRegistry) {
    remaining.push_back(RemainingItem(*item, item->displayLine));
  }
  if (remaining.empty()) return DeferResult::kNothingLeft;

  // Whole Findings are deferred, in the order of `findings`.
  std::set<const Finding*> deferred;
  for (const Remaining& item : remaining) {
    if (const Finding* finding = FindingByOwner(item.owner)) deferred.insert(finding);
  }
  for (const auto& finding : e.findings) {
    if (finding && deferred.count(finding.get())) DeferFinding(*finding);
  }

  // An item counts as deferred only when its line reads back from the script
  // as fixer.exe will read it; one without a copy has no line at all.
  const std::vector<FixScriptOp> script = ReadFixScriptOps();
  bool complete = true;
  for (const Remaining& item : remaining) {
    const std::optional<FixScriptOp> op = ScriptedFixOp(item.op);
    const bool inScript = item.clearance != Clearance::kNone && op &&
                          std::find(script.begin(), script.end(), *op) != script.end();
    if (inScript) continue;
    complete = false;
    Engine().Notify(VYR_CB_REPAIR_NOT_DEFERRED, item.text.c_str());
  }
  return complete ? DeferResult::kDeferred : DeferResult::kPartial;
}

}  // namespace vyr
