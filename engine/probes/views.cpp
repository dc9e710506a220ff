#include "engine/probes/views.h"

#include <optional>

#include "common/win/file_identity.h"
#include "common/win/registry.h"
#include "common/win/wow64.h"
#include "engine/platform/platform.h"
#include "engine/system/wow64_views.h"

namespace vyr::probes {
namespace {

Wow64View CurrentOrOwn() {
  const Wow64View current = Engine().probeView;
  return current != Wow64View::kNone ? current : win::OwnView();
}

win::UniqueKey OpenInView(uint32_t root, std::string_view key, Wow64View view) {
  return win::OpenKey(win::RootKey(root), key, KEY_QUERY_VALUE | win::ViewAccess(view));
}

}  // namespace

Wow64View KeyView(uint32_t root, std::string_view key) {
  return KeyMayDiffer(root, key) ? CurrentOrOwn() : Wow64View::kNone;
}

Wow64View PathView(std::string_view path) {
  return PathMayDiffer(path) ? CurrentOrOwn() : Wow64View::kNone;
}

win::UniqueKey OpenKey(uint32_t root, std::string_view key) {
  return win::OpenKey(win::RootKey(root), key,
                      KEY_ALL_ACCESS | win::ViewAccess(KeyView(root, key)));
}

std::string Reach(std::string_view path) {
  return PathInView(path, PathView(path));
}

std::string Shown(std::string line, Wow64View view) {
  if (view == Wow64View::kNone || view == win::OwnView()) return line;
  // The marker goes before the line break, if there is one, so the text stays a single line.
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

bool HasOwnKeyInOtherView(uint32_t root, std::string_view key) {
  const win::UniqueKey other = OpenInView(root, key, OtherView());
  if (!other) return false;
  const win::UniqueKey own = OpenInView(root, key, win::OwnView());
  if (!own) return true;
  const std::optional<std::wstring> otherName = win::KeyObjectName(other.get());
  const std::optional<std::wstring> ownName = win::KeyObjectName(own.get());
  // Keys that cannot be told apart are taken for two: an object missed
  // would be worse than a shared one reported twice.
  return !otherName || !ownName || *otherName != *ownName;
}

bool HasOwnPathInOtherView(std::string_view path) {
  const std::string other = PathInView(path, OtherView());
  if (GetFileAttributesA(other.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const auto otherId = win::IdentifyFile(other);
  const auto ownId = win::IdentifyFile(PathInView(path, win::OwnView()));
  return !otherId || !ownId || *otherId != *ownId;
}

}  // namespace vyr::probes
