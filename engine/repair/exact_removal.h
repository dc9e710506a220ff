// Removing exactly what a repair examined: a file while it still carries its
// stamp, and of a folder only the entries found in it, the folders
// themselves only once nothing else is left in them. Internal to
// engine/repair.
#pragma once

#include "common/win/exact_object.h"
#include "engine/model/findings.h"

namespace vyr {

enum class ExactRemoval {
  kRemoved,  // gone (or nothing stood there any more)
  kFailed,   // the object examined, but not removable now: retried, then deferred
  kChanged,  // what stands there now is not what was examined: it stays
  kLink,     // reached through a link: it stays
};

win::ExactPath ExactPathOf(const ExactEntry& entry);

// The file of an item the repair examined; kChanged for an item it did not.
ExactRemoval RemoveExactly(const FileItem& item, win::ExactContext* checks = nullptr);

// Every entry of the folder's tree in turn, each file only while it carries
// its stamp, each folder only while it is that folder and holds nothing
// else. kRemoved once the folder itself is gone; kFailed while something
// examined could not be removed yet; kChanged when the folder stays for
// something that was not examined (a file saved into it since, a replaced
// file).
ExactRemoval RemoveExactly(const FolderItem& item, win::ExactContext* checks = nullptr);

}  // namespace vyr
