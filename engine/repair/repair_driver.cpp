#include "engine/repair/repair_driver.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/process_sweep.h"
#include "engine/repair/exact_removal.h"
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

// Deletions that failed in a pass, tried once more each: the items that
// still fail are what remains. Items that turn out to have changed (or to be
// reached through a link) are told to the host and dropped.
struct FailedDeletions {
  std::vector<FileItem*> files;
  std::vector<FolderItem*> folders;

  void RetryEach(win::ExactContext& checks);
};

void NotifyLeft(ExactRemoval result, const std::string& text) {
  Engine().Notify(result == ExactRemoval::kLink ? VYR_CB_REPAIR_LINK : VYR_CB_REPAIR_CHANGED,
                  text.c_str());
}

// True when the item is done with: removed, or left for a reason the host
// has been told. False while it can still be removed later.
template <class Item>
bool Settled(Item& item, bool& leftSome, win::ExactContext& checks) {
  const ExactRemoval result = RemoveExactly(item, &checks);
  if (result == ExactRemoval::kRemoved) return true;
  if (result == ExactRemoval::kFailed) return false;
  NotifyLeft(result, item.path);
  // What stands there now is not what the archive holds: nothing may
  // remove it later either.
  item.clearance = Clearance::kNone;
  leftSome = true;
  return true;
}

void FailedDeletions::RetryEach(win::ExactContext& checks) {
  bool leftSome = false;
  std::erase_if(files, [&](FileItem* item) { return Settled(*item, leftSome, checks); });
  std::erase_if(folders, [&](FolderItem* item) { return Settled(*item, leftSome, checks); });
}

int RefusalCode(Fate fate) {
  switch (fate) {
    case Fate::kProtected:
      return VYR_CB_REPAIR_PROTECTED;
    case Fate::kLink:
      return VYR_CB_REPAIR_LINK;
    case Fate::kChanged:
      return VYR_CB_REPAIR_CHANGED;
    case Fate::kNotExact:
      return VYR_CB_REPAIR_NOT_EXACT;
    default:
      return VYR_CB_REPAIR_NO_COPY;
  }
}

void RemoveFile(FileItem& item, PendingRepairLists& pending, FailedDeletions& failed,
                bool& leftSome, win::ExactContext& checks) {
  EngineState& e = Engine();
  const std::string ending =
      ToLower(item.path.size() > 4 ? item.path.substr(item.path.size() - 4) : item.path);
  if (e.moduleEndings.find(ending) != std::string::npos) StopFileHolders(item.path);
  if (!Settled(item, leftSome, checks)) {
    failed.files.push_back(&item);
    QueueFile(pending, &item);
  }
}

void RemoveFolder(FolderItem& item, PendingRepairLists& pending, FailedDeletions& failed,
                  bool& leftSome, win::ExactContext& checks) {
  if (!Settled(item, leftSome, checks)) {
    failed.folders.push_back(&item);
    pending.folders.push_back(&item);
  }
}

// True when the item is done with: repaired, or refused for a registry link
// (on the way, made since the plan, or in the tree of a key), which no retry
// and no fix script may go through; the host hears why.
bool Settled(RegistryItem& item, bool& leftSome) {
  switch (ApplyRegistryItem(item)) {
    case RegistryRepairResult::kDone:
      return true;
    case RegistryRepairResult::kNeedsWork:
      return false;
    case RegistryRepairResult::kLinked:
      break;
  }
  Engine().Notify(VYR_CB_REPAIR_LINK, item.displayLine.c_str());
  item.clearance = Clearance::kNone;
  leftSome = true;
  return true;
}

// The second phase: every item whose copy is safe goes, in the order of its
// list, each announced to the host; every item left in place is named with
// the reason. True when something was left in place on the way.
bool RemoveItems(const RepairPlan& plan, PendingRepairLists& pending, win::ExactContext& checks) {
  EngineState& e = Engine();
  FailedDeletions failed;
  bool leftSome = false;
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
        RemoveFile(*step.file, pending, failed, leftSome, checks);
        break;
      case RepairStep::Kind::kFolder:
        RemoveFolder(*step.folder, pending, failed, leftSome, checks);
        break;
      case RepairStep::Kind::kRegistry:
        if (!Settled(*step.registry, leftSome)) pending.registry.push_back(step.registry);
        break;
    }
  }
  failed.RetryEach(checks);
  return leftSome;
}

bool Refused(const RepairPlan& plan) {
  for (const RepairStep& step : plan.steps) {
    if (step.fate != Fate::kSkip && step.fate != Fate::kRemove) return true;
  }
  return false;
}

// Writes the fix-script lines of a whole Finding, for the items that may be
// removed later: its registry items, its files (hosts entries have none),
// its folders (each entry of the tree in the order of its removal).
// A file named by a file item and again by the tree of its folder item gets
// one line.
void DeferFinding(const Finding& finding) {
  std::vector<FixScriptOp> written;
  const auto append = [&](const FixScriptOp& op) {
    if (std::find(written.begin(), written.end(), op) != written.end()) return;
    AppendFixScriptOp(op);
    written.push_back(op);
  };
  for (const auto& item : finding.registryItems) {
    if (item->clearance != Clearance::kNone) append(FixOpFor(*item));
  }
  for (const auto& item : finding.fileItems) {
    if (item->kind != kFileOfThreat || item->clearance == Clearance::kNone) continue;
    for (const FixScriptOp& op : FixOpsFor(*item)) append(op);
  }
  for (const auto& item : finding.folderItems) {
    if (item->clearance == Clearance::kNone) continue;
    for (const FixScriptOp& op : FixOpsFor(*item)) append(op);
  }
}

// An item that still stands after the retries.
struct Remaining {
  std::string owner;
  std::string text;  // what the host hears
  Clearance clearance;
  std::vector<FixScriptOp> ops;
};

Remaining RemainingItem(const FileItem& item) {
  return {item.owner, item.path, item.clearance, FixOpsFor(item)};
}
Remaining RemainingItem(const FolderItem& item) {
  return {item.owner, item.path, item.clearance, FixOpsFor(item)};
}
Remaining RemainingItem(const RegistryItem& item) {
  return {item.owner, item.displayLine, item.clearance, {FixOpFor(item)}};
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
  win::ExactContext checks;
  const RepairPlan plan = PlanRepair(finding, backupRoot, checks);
  const bool leftSome = RemoveItems(plan, pending, checks);

  if (e.explorerRecord && e.explorerRecord->terminated && e.ntFamily == 0) RestartExplorer();
  if (plan.backupFailed) return RepairResult::kBackupFailed;
  return leftSome || Refused(plan) ? RepairResult::kPartial : RepairResult::kRepaired;
}

DeferResult RepairPending() {
  EngineState& e = Engine();
  if (!e.pendingRepairs) return DeferResult::kNothingLeft;
  const PendingRepairLists& pending = *e.pendingRepairs;
  FailedDeletions failed;
  std::vector<RegistryItem*> failedRegistry;

  bool leftSome = false;
  win::ExactContext checks;
  for (FileItem* item : pending.files) {
    if (!Settled(*item, leftSome, checks)) failed.files.push_back(item);
  }
  for (FolderItem* item : pending.folders) {
    if (!Settled(*item, leftSome, checks)) failed.folders.push_back(item);
  }
  // Queued after their first failure: this was the second attempt.
  for (RegistryItem* item : pending.registry) {
    if (!Settled(*item, leftSome)) failedRegistry.push_back(item);
  }
  failed.RetryEach(checks);
  e.pendingRepairs.reset();

  std::vector<Remaining> remaining;
  for (FileItem* item : failed.files) remaining.push_back(RemainingItem(*item));
  for (FolderItem* item : failed.folders) remaining.push_back(RemainingItem(*item));
  for (RegistryItem* item : failedRegistry) remaining.push_back(RemainingItem(*item));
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
    bool inScript = item.clearance != Clearance::kNone && !item.ops.empty();
    for (const FixScriptOp& each : item.ops) {
      const std::optional<FixScriptOp> op = ScriptedFixOp(each);
      inScript = inScript && op && std::find(script.begin(), script.end(), *op) != script.end();
    }
    complete = complete && inScript;
    Engine().Notify(inScript ? VYR_CB_REPAIR_DEFERRED : VYR_CB_REPAIR_NOT_DEFERRED,
                    item.text.c_str());
  }
  return complete ? DeferResult::kDeferred : DeferResult::kPartial;
}

}  // namespace vyr
