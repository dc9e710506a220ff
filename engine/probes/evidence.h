// What every probe shares: the stop check, the check counter, and recording
// one confirmed piece of evidence (duplicate check, item, evidence line,
// evidence counter) in a single step so that no probe can do half of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/view_access.h"
#include "engine/model/findings.h"
#include "engine/model/seen_sets.h"
#include "engine/model/state.h"

namespace vyr::probes {

inline constexpr std::string_view kCrLf = "\r\n";

inline bool StopRequested() {
  return Engine().stopRequested.load(std::memory_order_relaxed) != 0;
}

// One more check made (VYR_ScanCount): an object or an entry a probe goes
// through, in whichever view it lies.
inline void CountCheck(int32_t n = 1) {
  Engine().scanCounter.fetch_add(n, std::memory_order_relaxed);
}

// The place of a key as CountLook compares it.
inline std::string KeyPlace(uint32_t root, std::string_view key) {
  return std::to_string(root) + "\\" + std::string(key);
}

// One look the database asks for, at `place` (a path, or KeyPlace). In the
// other view of 64-bit Windows a probe repeats the look it made in the
// engine's own view (probe_views.h): that second look at the same place is not
// counted again. What the probe finds there, and every look that follows
// from it, counts, as for the engine that sees that view as its own: so
// both engines count the same checks, and as many as 32-bit Windows where
// nothing lies in the other view.
inline void CountLook(std::string_view place) {
  EngineState& e = Engine();
  const Wow64View view = e.probeView;
  if (view != Wow64View::kNone && view != win::OwnView() && EqualsNoCase(place, e.repeatedPlace)) {
    return;
  }
  CountCheck();
}

enum class Placement { kAppend, kExecutablesFirst };

// Offers `seenText` to SeenBefore(kind); when it is new, adds the item with
// `owner` set, appends `line` + CR LF to `out` and counts the evidence.
// Returns whether the item was recorded.
//
// What is protected (protected_objects.h) is never recorded: no item, no
// line, no evidence counted, nothing offered to SeenBefore. That is a folder
// that IsProtectedFolder names, a file of the threat (kind 0) that
// IsProtectedFile names, and a key-level registry item that IsProtectedKey
// names. Such an object is not evidence of any threat: it is on every machine.
//
// Under 64-bit Windows an object of the view that is not the engine's own
// gets its view's marker on its line (probe_views.h), also in the text offered to
// SeenBefore, and a file or folder item holds the path that reaches the
// object in its view.
bool RecordFolder(Finding& finding, const std::string& path, std::string& out);
bool RecordFile(Finding& finding, std::string_view seenText, std::unique_ptr<FileItem> item,
                std::string_view line, Placement placement, std::string& out);
// Files whose evidence line is their path (kind 0, empty entry key).
bool RecordFilePath(Finding& finding, const std::string& path, Placement placement,
                    std::string& out);
// Registry items: the text offered to SeenBefore(2) is the line, which must
// already end in CR LF (it is stored as the item's displayLine).
bool RecordRegistry(Finding& finding, std::unique_ptr<RegistryItem> item, std::string& out);

// A key-level item (target kKey) of root\key with its line, in the view the
// probes look at root\key in.
std::unique_ptr<RegistryItem> KeyItem(uint32_t root, std::string key, std::string line);
// A value item: the default value when `valueName` is empty, else that value.
std::unique_ptr<RegistryItem> ValueItem(uint32_t root, std::string key, std::string valueName,
                                        std::string dataText, std::string replacement,
                                        std::string line);

}  // namespace vyr::probes
