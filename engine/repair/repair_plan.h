// The first phase of a repair: what each item of a Finding will become, and,
// when the host asked for a backup, the copies, packed into an archive that
// is read back and checked before anything is removed. Internal to the
// repair driver.
#pragma once

#include <string>
#include <vector>

#include "common/win/exact_object.h"
#include "engine/model/findings.h"

namespace vyr {

enum class Fate {
  kSkip,       // not there: no callback, nothing to do
  kRemove,     // its copy is safe (or no backup was asked): remove it
  kNoCopy,     // left in place: no verified copy of it could be made
  kProtected,  // left in place: an object of the system itself
  kLink,       // left in place: it is, or holds, a link
  kChanged,    // left in place: what stands there is not the object examined
  kNotExact,   // left in place: its exact name is outside the code page the evidence is in
};

struct RepairStep {
  enum class Kind { kFile, kHostsEntry, kFolder, kRegistry };
  Kind kind = Kind::kFile;
  FileItem* file = nullptr;
  FolderItem* folder = nullptr;
  RegistryItem* registry = nullptr;
  Fate fate = Fate::kSkip;
  std::vector<std::string> entries;  // the archive entries its copy consists of

  // The text the host hears for this item: a path or the evidence line.
  const std::string& Text() const;
};

struct RepairPlan {
  // Files (hosts entries among them), folders, registry items, each in the
  // order of its list: the order the removal and the callbacks follow.
  std::vector<RepairStep> steps;
  bool backupFailed = false;  // asked for, but no verified archive came of it
  std::string archivePath;    // the archive made, if any
};

// Decides every item's fate and, for a non-empty backup root, makes the
// copies and the archive. Nothing is removed here. Items that are to be
// removed get their clearance (kArchived, or kNoBackupAsked for an empty
// backup root).
// The checks it makes (which folders below a base are plain entries) are
// kept in `checks` for the removal that follows.
RepairPlan PlanRepair(Finding& finding, const std::string& backupRoot, win::ExactContext& checks);

}  // namespace vyr
