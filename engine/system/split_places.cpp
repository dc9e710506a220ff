#include "engine/system/split_places.h"

#include <array>
#include <optional>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/view_access.h"
#include "engine/platform/platform.h"

namespace vyr {
namespace {

// The system folder as each view's programs reach it from this process.
struct SystemFolders {
  std::string named;      // as both views name it: C:\Windows\System32
  std::string in32;       // where the 32-bit view's files are reached
  std::string in64;       // where the 64-bit view's files are reached
  std::string sysnative;  // how a 32-bit program reaches the 64-bit one
};

std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

SystemFolders FindSystemFolders() {
  SystemFolders folders;
  folders.named = WithoutTrailingBackslash(platform::SystemDirectory());
  const std::string windows = WithoutTrailingBackslash(platform::WindowsDirectory());
  folders.sysnative = windows.empty() ? std::string() : windows + "\\Sysnative";
  folders.in32 = folders.named;
  folders.in64 = folders.named;
#ifdef _WIN64
  folders.in32 = WithoutTrailingBackslash(platform::SystemWow64Directory());
#else
  folders.in64 = folders.sysnative;
#endif
  return folders;
}

const SystemFolders& Folders() {
  static const SystemFolders folders = FindSystemFolders();
  return folders;
}

// The rest of `path` after the folder `folder` (starting with its backslash,
// or empty), or nullopt when the path is not in it.
std::optional<std::string_view> Below(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.size() < folder.size()) return std::nullopt;
  if (!EqualsNoCase(path.substr(0, folder.size()), folder)) return std::nullopt;
  const std::string_view rest = path.substr(folder.size());
  if (!rest.empty() && rest.front() != '\\') return std::nullopt;
  return rest;
}

std::string Moved(std::string_view folder, std::string_view rest) {
  std::string out(folder);
  out += rest;
  return out;
}

// The folders of System32 that both views share: the system does not
// redirect them.
constexpr std::array<std::string_view, 6> kSharedSystemFolders = {
    "\\catroot", "\\catroot2", "\\driverstore", "\\drivers\\etc", "\\logfiles", "\\spool",
};

// The rest of `path` below System32 when its file may differ between the views.
std::optional<std::string_view> BelowSplitSystemFolder(std::string_view path,
                                                       std::string_view folder) {
  const std::optional<std::string_view> rest = Below(path, folder);
  if (!rest) return std::nullopt;
  for (const std::string_view shared : kSharedSystemFolders) {
    if (Below(*rest, shared)) return std::nullopt;
  }
  return rest;
}

// The key path without leading backslashes, which the registry ignores.
std::string_view Trimmed(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  return key;
}

// True when `key` is `first` or begins with `first` and a backslash.
bool StartsWithKey(std::string_view key, std::string_view first) {
  return Below(key, first).has_value();
}

}  // namespace

bool KeyMayDiffer(uint32_t root, std::string_view keyPath) {
  if (!win::HasTwoViews()) return false;
  const std::string_view key = Trimmed(keyPath);
  switch (root) {
    case kClassesRoot:
      return !key.empty();
    case kLocalMachine:
      return StartsWithKey(key, "Software");
    case kCurrentUser:
      return StartsWithKey(key, "Software\\Classes");
    case kUsers: {
      const std::size_t cut = key.find('\\');
      const std::string_view hive = key.substr(0, cut);
      if (hive.size() > 8 && EqualsNoCase(hive.substr(hive.size() - 8), "_Classes")) return true;
      return cut != std::string_view::npos &&
             StartsWithKey(key.substr(cut + 1), "Software\\Classes");
    }
    default:
      return false;
  }
}

bool PathMayDiffer(std::string_view path) {
  return win::HasTwoViews() && BelowSplitSystemFolder(path, Folders().named).has_value();
}

bool IsSplitSystemFolder(std::string_view path) {
  if (!win::HasTwoViews()) return false;
  const std::optional<std::string_view> rest = BelowSplitSystemFolder(path, Folders().named);
  return rest && (rest->empty() || *rest == "\\");
}

std::string PathInView(std::string_view path, Wow64View view) {
  if (view == Wow64View::kNone || !win::HasTwoViews()) return std::string(path);
  const std::optional<std::string_view> rest = BelowSplitSystemFolder(path, Folders().named);
  if (!rest) return std::string(path);
  return Moved(view == Wow64View::k64 ? Folders().in64 : Folders().in32, *rest);
}

std::string ArchivedPath(std::string_view path) {
#ifdef _WIN64
  if (win::HasTwoViews()) {
    const SystemFolders& f = Folders();
    if (const std::optional<std::string_view> rest = BelowSplitSystemFolder(path, f.in64)) {
      return Moved(f.sysnative, *rest);
    }
    if (const std::optional<std::string_view> rest = BelowSplitSystemFolder(path, f.in32)) {
      return Moved(f.named, *rest);
    }
  }
#endif
  return std::string(path);
}

std::string RestoredPath(std::string_view archivedPath) {
#ifdef _WIN64
  if (win::HasTwoViews()) {
    const SystemFolders& f = Folders();
    if (const std::optional<std::string_view> rest = Below(archivedPath, f.sysnative)) {
      return Moved(f.in64, *rest);
    }
    if (const std::optional<std::string_view> rest =
            BelowSplitSystemFolder(archivedPath, f.named)) {
      return Moved(f.in32, *rest);
    }
  }
#endif
  return std::string(archivedPath);
}

}  // namespace vyr
