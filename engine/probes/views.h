// The probes in the two views of 64-bit Windows. A probe of a place where the
// views may differ (wow64_views.h) runs once in the 32-bit view and, when the
// 64-bit view holds an object of its own there, once more in the 64-bit view;
// everything the probe then reaches from that object (the file a value names,
// the references of a file, the keys below a key) is looked at in the same
// view. The 32-bit view's objects read as they always have; an object of the
// 64-bit view ends its evidence line with " (64-bit)", and the same name in
// the two views is two objects to the seen sets. On 32-bit Windows there is
// one view and nothing here changes a probe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/win/handles.h"
#include "common/wow64_view.h"
#include "engine/model/state.h"
#include "engine/probes/evidence.h"

namespace vyr::probes {

// What the evidence line of a 64-bit view object ends with.
inline constexpr std::string_view k64BitMarker = " (64-bit)";

// The view the probes look in while it lives.
class ViewScope {
 public:
  explicit ViewScope(Wow64View view) : previous_(Engine().probeView) { Engine().probeView = view; }
  ~ViewScope() { Engine().probeView = previous_; }
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;

 private:
  Wow64View previous_;
};

// The view root\key is looked at in from here: kNone where the views share
// it, else the current view (the engine's own outside any).
Wow64View KeyView(uint32_t root, std::string_view key);
// The same for a file or folder.
Wow64View PathView(std::string_view path);

// Opens root\key in its view with full access: a key the engine cannot
// change counts as absent to the probes.
win::UniqueKey OpenKey(uint32_t root, std::string_view key);
// The path that reaches the file or folder `path` names in its view.
std::string Reach(std::string_view path);

// `line` as the evidence shows an object of `view`: with the marker for the
// 64-bit view, put before a final CR LF.
std::string Shown(std::string line, Wow64View view);

// Whether the 64-bit view holds an object of its own at root\key, or at
// `path`: it exists there and is not the 32-bit view's (the registry stores
// the two under different names; the file system gives them different
// identities).
bool HasOwn64BitKey(uint32_t root, std::string_view key);
bool HasOwn64BitPath(std::string_view path);

// Runs `probe` in each view root\key (or `path`) is to be probed in: once,
// in the current view, where the views share the place or a view is already
// chosen; otherwise in the 32-bit view, and then in the 64-bit view when it
// holds an object of its own there.
template <class Probe>
void ForEachKeyView(uint32_t root, std::string_view key, Probe&& probe) {
  if (KeyView(root, key) == Wow64View::kNone || Engine().probeView != Wow64View::kNone) {
    probe();
    return;
  }
  {
    const ViewScope scope(Wow64View::k32);
    probe();
  }
  if (StopRequested() || !HasOwn64BitKey(root, key)) return;
  const ViewScope scope(Wow64View::k64);
  probe();
}

template <class Probe>
void ForEachPathView(std::string_view path, Probe&& probe) {
  if (PathView(path) == Wow64View::kNone || Engine().probeView != Wow64View::kNone) {
    probe();
    return;
  }
  {
    const ViewScope scope(Wow64View::k32);
    probe();
  }
  if (StopRequested() || !HasOwn64BitPath(path)) return;
  const ViewScope scope(Wow64View::k64);
  probe();
}

}  // namespace vyr::probes
