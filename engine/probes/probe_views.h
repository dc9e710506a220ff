// The probes in the two views of 64-bit Windows. A probe of a place where the
// views may differ (split_places.h) runs once in the engine's own view (the
// 32-bit one for the 32-bit engine) and, when the other view holds an object
// of its own there, once more in that view; everything the probe then
// reaches from that object (the file a value names, the references of a
// file, the keys below a key) is looked at in the same view. The objects of
// the engine's own view read as they always have; an object of the other
// view ends its evidence line with its view, " (64-bit)" from the 32-bit
// engine, " (32-bit)" from the 64-bit one, and the same name in the two
// views is two objects to the seen sets. The look in the other view is part
// of the same check: it is not counted again. On 32-bit Windows there is one
// view and nothing here changes a probe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/object_view.h"
#include "common/win/handles.h"
#include "common/win/view_access.h"
#include "engine/model/state.h"
#include "engine/probes/evidence.h"
#include "vyr/engine.h"

namespace vyr::probes {

// What the evidence line of an object of the other view ends with.
inline constexpr std::string_view k64BitMarker = VYR_MARK_64BIT_VIEW;
inline constexpr std::string_view k32BitMarker = VYR_MARK_32BIT_VIEW;

// The view the probes look in while it lives.
// The other view's pass of a probe also names the place whose look it
// repeats (CountLook).
class ViewScope {
 public:
  explicit ViewScope(Wow64View view, std::string repeatedPlace = {})
      : previous_(Engine().probeView), previousPlace_(std::move(Engine().repeatedPlace)) {
    Engine().probeView = view;
    Engine().repeatedPlace = std::move(repeatedPlace);
  }
  ~ViewScope() {
    Engine().probeView = previous_;
    Engine().repeatedPlace = std::move(previousPlace_);
  }
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;

 private:
  Wow64View previous_;
  std::string previousPlace_;
};

// The view root\key is looked at in from here: kNone where the views share
// it, else the current view (the engine's own outside any).
Wow64View KeyView(uint32_t root, std::string_view key);
// The same for a file or folder.
Wow64View PathView(std::string_view path);

// Opens root\key in its view with full access: a key the engine cannot
// change counts as absent to the probes. A key the scan's index knows to be
// absent is not asked for (probe_index.h). A class key of the other view
// comes as HKCR merges it (win::OpenKeyInView): its subkeys are listed with
// SubkeyList(opened.get(), opened.merged.get()).
win::ViewedKey OpenKey(uint32_t root, std::string_view key);
// The path that reaches the file or folder `path` names in its view.
std::string Reach(std::string_view path);

// Whether the file or folder that `reached` (a path Reach gave) names exists:
// from the scan's index when it knows the name is absent, from the system
// otherwise (a find on the exact path, as platform::PathExists, which also
// gives `attributes`).
bool Exists(const std::string& reached, DWORD* attributes = nullptr);

// `line` as the evidence shows an object of `view`: an object of the view
// that is not the engine's own gets its view's marker, put before a final
// CR LF.
std::string Shown(std::string line, Wow64View view);

// The view that is not the engine's own (kNone on 32-bit Windows).
Wow64View OtherView();

// Whether the other view holds an object of its own at root\key, or at
// `path`: it exists there and is not the engine's own view's (the registry
// stores the two under different names; the file system gives them
// different identities).
bool HasOwnKeyInOtherView(uint32_t root, std::string_view key);
bool HasOwnPathInOtherView(std::string_view path);

// Runs `probe` in each view root\key (or `path`) is to be probed in: once,
// in the current view, where the views share the place or a view is already
// chosen; otherwise in the engine's own view, and then in the other view
// when it holds an object of its own there.
template <class Probe>
void ForEachKeyView(uint32_t root, std::string_view key, Probe&& probe) {
  if (KeyView(root, key) == Wow64View::kNone || Engine().probeView != Wow64View::kNone) {
    probe();
    return;
  }
  {
    const ViewScope scope(win::OwnView());
    probe();
  }
  if (StopRequested() || !HasOwnKeyInOtherView(root, key)) return;
  const ViewScope scope(OtherView(), KeyPlace(root, key));
  probe();
}

// The evidence `inView` (a probe of root\\key in the current view) gives in
// each view ForEachKeyView probes, one after the other.
template <class InView>
std::string InEachKeyView(uint32_t root, std::string_view key, InView&& inView) {
  std::string out;
  ForEachKeyView(root, key, [&] { out += inView(); });
  return out;
}

template <class Probe>
void ForEachPathView(std::string_view path, Probe&& probe) {
  if (PathView(path) == Wow64View::kNone || Engine().probeView != Wow64View::kNone) {
    probe();
    return;
  }
  {
    const ViewScope scope(win::OwnView());
    probe();
  }
  if (StopRequested() || !HasOwnPathInOtherView(path)) return;
  const ViewScope scope(OtherView(), std::string(path));
  probe();
}

}  // namespace vyr::probes
