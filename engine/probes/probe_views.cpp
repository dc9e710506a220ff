#include "engine/probes/probe_views.h"

#include <optional>

#include "common/win/file_identity.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/platform/platform.h"
#include "engine/probes/probe_index.h"
#include "engine/system/split_places.h"

namespace vyr::probes {
namespace {

Wow64View CurrentOrOwn() {
  const Wow64View current = Engine().probeView;
  return current != Wow64View::kNone ? current : win::OwnView();
}

// Opens root\key in `view`, answering from the scan's index where it knows
// the key is absent and telling it when the system found nothing.
win::ViewedKey OpenInView(uint32_t root, std::string_view key, Wow64View view, REGSAM access) {
  if (KeyKnownAbsent(view, root, key)) return {};
  win::ViewedKey opened;
  const LONG result = win::OpenKeyInView(win::RootKey(root), key, access, view, opened);
  if (result == ERROR_FILE_NOT_FOUND) NoteKeyAbsent(view, root, key);
  return opened;
}

}  // namespace

Wow64View KeyView(uint32_t root, std::string_view key) {
  return KeyMayDiffer(root, key) ? CurrentOrOwn() : Wow64View::kNone;
}

Wow64View PathView(std::string_view path) {
  return PathMayDiffer(path) ? CurrentOrOwn() : Wow64View::kNone;
}

win::ViewedKey OpenKey(uint32_t root, std::string_view key) {
  return OpenInView(root, key, KeyView(root, key), KEY_ALL_ACCESS);
}

bool Exists(const std::string& reached, DWORD* attributes) {
  if (attributes) *attributes = INVALID_FILE_ATTRIBUTES;
  if (PathKnownAbsent(reached)) return false;
  if (platform::PathExists(reached, attributes)) return true;
  NotePathAbsent(reached, GetLastError() == ERROR_PATH_NOT_FOUND);
  return false;
}

std::string Reach(std::string_view path) {
  return PathInView(path, PathView(path));
}

std::string Shown(std::string line, Wow64View view) {
  if (view == Wow64View::kNone || view == win::OwnView()) return line;
  const std::size_t end = line.ends_with(kCrLf) ? line.size() - kCrLf.size() : line.size();
  line.insert(end, view == Wow64View::k64 ? k64BitMarker : k32BitMarker);
  return line;
}

Wow64View OtherView() {
  switch (win::OwnView()) {
    case Wow64View::k32:
      return Wow64View::k64;
    case Wow64View::k64:
      return Wow64View::k32;
    case Wow64View::kNone:
      break;
  }
  return Wow64View::kNone;
}

namespace {

bool FindOwnKeyInOtherView(uint32_t root, std::string_view key) {
  const win::ViewedKey other = OpenInView(root, key, OtherView(), KEY_QUERY_VALUE);
  if (!other) return false;
  const win::ViewedKey own = OpenInView(root, key, win::OwnView(), KEY_QUERY_VALUE);
  if (!own) return true;
  const std::optional<std::wstring> otherName = win::KeyObjectName(other.get());
  const std::optional<std::wstring> ownName = win::KeyObjectName(own.get());
  // Keys that cannot be told apart are taken for two: an object missed
  // would be worse than a shared one reported twice.
  return !otherName || !ownName || *otherName != *ownName;
}

}  // namespace

bool HasOwnKeyInOtherView(uint32_t root, std::string_view key) {
  // The same places are asked about for every record: the pass remembers.
  if (const std::optional<bool> known = KnownOwnKeyInOtherView(root, key)) return *known;
  const bool own = FindOwnKeyInOtherView(root, key);
  NoteOwnKeyInOtherView(root, key, own);
  return own;
}

bool HasOwnPathInOtherView(std::string_view path) {
  const std::string other = PathInView(path, OtherView());
  // The other view's system folder itself is always there and never the
  // same folder; under Wine the 32-bit engine cannot even ask for its
  // attributes (Sysnative shows only what lies below it).
  if (IsSplitSystemFolder(path)) return true;
  if (!Exists(other)) return false;
  const auto otherId = win::IdentifyFile(other);
  const auto ownId = win::IdentifyFile(PathInView(path, win::OwnView()));
  return !otherId || !ownId || *otherId != *ownId;
}

}  // namespace vyr::probes
