// The scan pass's index of absent names (model/probe_index.h) as the probes
// use it. A probe asks whether what it is about to look for is known to be
// absent, and tells the index when the system found nothing. After a
// parent's second miss the index asks for its size, and lists it once the
// misses so far reach half its entries (at once for a folder, whose listing
// is one pass over it): a listing costs one call per entry, a miss one call.
// Only names the system compares as the index does are answered: texts of
// plain ASCII, without wildcards, short-name marks or trailing dots and
// blanks; anything else goes to the system as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/object_view.h"

namespace vyr::probes {

// The index lives while one of these does: a scan pass holds one. Without
// Engine().probeIndexEnabled it keeps no index, and every probe goes to the
// system.
class ProbeIndexScope {
 public:
  ProbeIndexScope();
  ~ProbeIndexScope();
  ProbeIndexScope(const ProbeIndexScope&) = delete;
  ProbeIndexScope& operator=(const ProbeIndexScope&) = delete;
};

// root\key opened in `view`.
bool KeyKnownAbsent(Wow64View view, uint32_t root, std::string_view key);
void NoteKeyAbsent(Wow64View view, uint32_t root, std::string_view key);

// The value `name` (empty: the default value) of root\key in `view`.
bool ValueKnownAbsent(Wow64View view, uint32_t root, std::string_view key, std::string_view name);
void NoteValueAbsent(Wow64View view, uint32_t root, std::string_view key);

// Whether the other view of 64-bit Windows holds a key of its own at
// root\key, as far as this pass has found out.
std::optional<bool> KnownOwnKeyInOtherView(uint32_t root, std::string_view key);
void NoteOwnKeyInOtherView(uint32_t root, std::string_view key, bool own);

// Whether a listing of `reachedFolder` with `mask` is known to find nothing:
// the folder is absent, or none of its listed names (long or short) could
// match the mask, read more loosely than the system does. Otherwise, and for
// a mask the index cannot read, false: the folder is listed for real.
bool MaskKnownEmpty(std::string_view reachedFolder, std::string_view mask);
// A listing of the folder with a mask found nothing.
void NoteMaskEmpty(std::string_view reachedFolder);

// A file or folder, by the path that reaches it. `folderMissing`: the system
// said the path's folder is not there either (ERROR_PATH_NOT_FOUND).
bool PathKnownAbsent(std::string_view path);
void NotePathAbsent(std::string_view path, bool folderMissing = false);

}  // namespace vyr::probes
