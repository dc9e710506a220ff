/*
 * Turns the engine's ANSI paths into wide paths split at a known base, and detects items that the
 * ANSI calls show under a name which is not their real one. PathBases collects the base folders
 * once in its constructor and then only reads them. Both best-fit checks work alike: they look
 * among the names that are there for one whose wide text differs from the wanted name while its
 * ANSI form equals it, ignoring case. The file check climbs towards the root, the registry check
 * descends from it.
 */
#include "engine/repair/exact_paths.h"

#include "common/object_view.h"
#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/folder.h"
#include "common/win/full_path.h"
#include "common/win/handles.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/model/locations.h"
#include "engine/platform/platform.h"
#include "engine/system/location.h"
#include "engine/system/split_places.h"

namespace vyr {

PathBases::PathBases() {
  const auto add = [&](const std::string& folder) {
    if (folder.empty()) return;
    std::wstring wide = win::Widen(folder);
    if (!wide.empty()) bases_.push_back(std::move(wide));
  };
  for (uint32_t number = 0; number < kLocationCount; ++number) {
    add(ResolveLocation(number));
    add(ResolvePairedLocation(number));
  }
  const std::string system = platform::SystemDirectory();
  add(PathInView(system, Wow64View::k32));
  add(PathInView(system, Wow64View::k64));
}

win::ExactPath PathBases::Of(std::string_view path) const {
  return OfWide(win::Widen(path));
}

namespace {

// The path as the file system resolves it: a relative path (a mask found in
// the current folder) against the current folder, "/" as "\\", "." and
// ".." steps taken. As it is when it cannot be resolved.
std::wstring Resolved(std::wstring path) {
  // A path with this prefix is taken literally by the system, so resolving "." or "/" in it would
  // change what it names.
  if (path.empty() || path.starts_with(L"\\\\?\\")) return path;
  std::wstring full = win::FullPath(path);
  return full.empty() ? path : full;
}

}  // namespace

win::ExactPath PathBases::OfWide(std::wstring path) const {
  path = Resolved(std::move(path));
  win::ExactPath exact;
  // Measured on the resolved text, since the length is an offset into exact.path, and before the
  // next line moves that text away.
  exact.baseLength = win::BaseLengthFor(path, bases_.data(), bases_.size());
  exact.path = std::move(path);
  return exact;
}

std::wstring LongPathForm(const std::wstring& path) {
  const bool driveAbsolute = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
  // With MAX_PATH at 260 the limit is 248: a path of 247 characters stays as it is, one of 248
  // gets the prefix. A network path or one already prefixed has no colon in second place and
  // passes through unchanged.
  if (!driveAbsolute || path.size() < MAX_PATH - 12) return path;
  return L"\\\\?\\" + path;
}

// Lists the parent folder and, where nothing at all could be listed, asks the same question of the
// parent's own name. For "C:\a\b.txt" it looks for b.txt in C:\a, then for a in C:, and stops at
// "C:", which has no separator left.
bool NamedOnlyByBestFit(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos || cut == 0 || cut + 1 >= path.size()) return false;
  const std::string_view name = path.substr(cut + 1);
  const std::wstring wideName = win::Widen(name);
  const std::wstring folder = win::Widen(path.substr(0, cut));
  if (folder.empty()) return false;
  WIN32_FIND_DATAW data;
  win::WideFolderListing listing(LongPathForm(folder) + L"\\*");
  bool listed = false;
  while (listing.Next(data)) {
    listed = true;
    const std::wstring_view entry = data.cFileName;
    // The wide comparison minds case and the ANSI one does not, so an entry differing only in case
    // would match too; hence the precondition that the exact form is absent.
    if (entry != wideName && EqualsNoCase(win::Narrow(entry), name)) return true;
  }
  // The folder itself may be one such name.
  return !listed && !listing.Complete() ? NamedOnlyByBestFit(path.substr(0, cut)) : false;
}

namespace {

// A subkey or value of `key` whose ANSI form is `name` but whose own name is
// another.
template <class Enumerate>
bool ListsStandIn(std::string_view name, Enumerate&& next) {
  const std::wstring exact = win::Widen(name);
  // Registry value names reach 16383 characters, so this holds the longest one and its terminator.
  std::wstring entry(16384, L'\0');
  for (DWORD index = 0;; ++index) {
    // Goes in as the room in the buffer and comes back as the length of the name, so it must be
    // set anew for each index.
    DWORD size = static_cast<DWORD>(entry.size());
    const LONG result = next(index, entry.data(), &size);
    if (result == ERROR_NO_MORE_ITEMS) return false;
    if (result != ERROR_SUCCESS) continue;
    const std::wstring_view listed(entry.data(), size);
    if (listed != exact && EqualsNoCase(win::Narrow(listed), name)) return true;
  }
}

}  // namespace

bool RegistryNamedOnlyByBestFit(uint32_t root, std::string_view keyPath, std::string_view valueName,
                                RegistryTarget target, Wow64View view) {
  const REGSAM access =
      KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | win::ViewAccess(view, win::RootKey(root), keyPath);
  HKEY current = win::RootKey(root);
  win::UniqueKey held;
  std::string_view rest = keyPath;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Doubled or outer backslashes give empty parts: "A\\B" opens A, then B.
    if (part.empty()) continue;
    HKEY next = nullptr;
    const LONG opened = RegOpenKeyExW(current, win::Widen(part).c_str(), 0, access, &next);
    if (opened == ERROR_FILE_NOT_FOUND) {
      return ListsStandIn(part, [&](DWORD index, wchar_t* name, DWORD* size) {
        return RegEnumKeyExW(current, index, name, size, nullptr, nullptr, nullptr, nullptr);
      });
    }
    if (opened != ERROR_SUCCESS) return false;
    // Closes the parent only after the child has been opened through it. The root key is never
    // held here, so it is not closed.
    held.reset(next);
    current = next;
  }
  if (target != RegistryTarget::kNamedValue || valueName.empty()) return false;
  if (RegQueryValueExW(current, win::Widen(valueName).c_str(), nullptr, nullptr, nullptr,
                       nullptr) != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  return ListsStandIn(valueName, [&](DWORD index, wchar_t* name, DWORD* size) {
    return RegEnumValueW(current, index, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

std::string Utf8Of(std::wstring_view path) {
  return win::Narrow(path, CP_UTF8);
}

std::wstring WideOfUtf8(std::string_view text) {
  return win::Widen(text, CP_UTF8);
}

}  // namespace vyr
