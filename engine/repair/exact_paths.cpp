#include "engine/repair/exact_paths.h"

#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/folder.h"
#include "common/wow64_view.h"
#include "engine/model/locations.h"
#include "engine/platform/platform.h"
#include "engine/system/location.h"
#include "engine/system/wow64_views.h"

namespace vyr {

PathBases::PathBases() {
  const auto add = [&](const std::string& folder) {
    if (folder.empty()) return;
    std::wstring wide = win::Widen(folder);
    if (!wide.empty()) bases_.push_back(std::move(wide));
  };
  for (uint32_t number = 0; number < kLocationCount; ++number) add(ResolveLocation(number));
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
  if (path.empty() || path.starts_with(L"\\\\?\\")) return path;
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.assign(length + 1, L'\0');
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

}  // namespace

win::ExactPath PathBases::OfWide(std::wstring path) const {
  path = Resolved(std::move(path));
  win::ExactPath exact;
  exact.baseLength = win::BaseLengthFor(path, bases_.data(), bases_.size());
  exact.path = std::move(path);
  return exact;
}

std::wstring LongPathForm(const std::wstring& path) {
  const bool driveAbsolute = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
  if (!driveAbsolute || path.size() < MAX_PATH - 12) return path;
  return L"\\\\?\\" + path;
}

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
    if (entry != wideName && EqualsNoCase(win::Narrow(entry), name)) return true;
  }
  // The folder itself may be one such name.
  return !listed && !listing.Complete() ? NamedOnlyByBestFit(path.substr(0, cut)) : false;
}

std::string Utf8Of(std::wstring_view path) {
  return win::Narrow(path, CP_UTF8);
}

std::wstring WideOfUtf8(std::string_view text) {
  return win::Widen(text, CP_UTF8);
}

}  // namespace vyr
