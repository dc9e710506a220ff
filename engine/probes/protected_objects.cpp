#include "engine/probes/protected_objects.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/platform/platform.h"

namespace vyr {
namespace {

std::string WithoutTrailingBackslashes(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

// "\\?\C:\x" reaches the same file as "C:\x".
std::string_view WithoutLongPrefix(std::string_view path) {
  constexpr std::string_view kPrefix = "\\\\?\\";
  if (path.starts_with(kPrefix) && !StartsWithNoCase(path.substr(kPrefix.size()), "UNC\\")) {
    path.remove_prefix(kPrefix.size());
  }
  return path;
}

// The path as the file system resolves it, letter case folded and without a
// trailing backslash: environment variables expanded, absolute, "/" as "\",
// "." and ".." resolved, short names in their long form as far as the path
// exists.
std::string Canonical(std::string_view path) {
  std::string text(WithoutLongPrefix(path));
  if (text.find('%') != std::string::npos) {
    std::string expanded = platform::ExpandEnvironment(text);
    if (!expanded.empty()) text = std::move(expanded);
  }
  std::string full = platform::FullPathName(text);
  if (full.empty()) full = text;
  if (full.find('~') != std::string::npos) {
    std::string longForm = platform::LongPathName(full);
    const std::size_t cut = full.rfind('\\');
    if (longForm.empty() && cut != std::string::npos) {
      // A missing file still lies in a folder that has a long form.
      const std::string folder = platform::LongPathName(full.substr(0, cut));
      if (!folder.empty()) longForm = folder + full.substr(cut);
    }
    if (!longForm.empty()) full = std::move(longForm);
  }
  return ToLower(WithoutTrailingBackslashes(std::move(full)));
}

// The last name of a path, without a stream suffix (":x", "::$DATA"), which
// names the same file.
std::string_view NameOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  if (const std::size_t stream = name.find(':'); stream != std::string_view::npos) {
    name = name.substr(0, stream);
  }
  return name;
}

bool HasFolder(std::string_view path) {
  return path.find_first_of("\\/:") != std::string_view::npos;
}

std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders;
  const std::string windows = ToLower(WithoutTrailingBackslashes(platform::WindowsDirectory()));
  const std::string system = ToLower(WithoutTrailingBackslashes(platform::SystemDirectory()));
  std::vector<std::string> bases;
  if (!system.empty()) bases.push_back(system);
  if (!windows.empty()) {
    folders.push_back(windows);
    folders.push_back(windows + "\\system");
    for (const char* view : {"\\system32", "\\syswow64", "\\sysnative"}) {
      bases.push_back(windows + view);
    }
  }
  for (const std::string& base : bases) {
    for (const char* sub :
         {"", "\\drivers", "\\drivers\\etc", "\\wbem", "\\windowspowershell\\v1.0"}) {
      folders.push_back(base + sub);
    }
  }
  return folders;
}

bool IsCanonicalSystemFolder(const std::string& folder) {
  for (const std::string& f : SystemFolders()) {
    if (f == folder) return true;
  }
  return false;
}

// `folder` is `protectedFolder` or lies above it.
bool AtOrAbove(const std::string& folder, const std::string& protectedFolder) {
  if (protectedFolder.size() < folder.size()) return false;
  if (protectedFolder.compare(0, folder.size(), folder) != 0) return false;
  return protectedFolder.size() == folder.size() || protectedFolder[folder.size()] == '\\';
}

}  // namespace

bool IsProtectedFile(std::string_view path) {
  const std::string_view name = NameOf(path);
  if (name.empty()) return false;
  // Most files have names outside the table; only a short name or a variable
  // could hide one.
  const bool hidden =
      name.find('~') != std::string_view::npos || path.find('%') != std::string_view::npos;
  if (!hidden && !IsSystemProgramName(name)) return false;

  const std::string canonical = Canonical(path);
  if (!IsSystemProgramName(NameOf(canonical))) return false;
  if (!HasFolder(WithoutLongPrefix(path)) && path.find('%') == std::string_view::npos) return true;
  const std::size_t cut = canonical.rfind('\\');
  return cut != std::string::npos && IsCanonicalSystemFolder(canonical.substr(0, cut));
}

bool IsProtectedFolder(std::string_view path) {
  const std::string canonical = Canonical(path);
  if (canonical.empty()) return false;
  for (const std::string& f : SystemFolders()) {
    if (AtOrAbove(canonical, f)) return true;
  }
  for (uint32_t number = 0; number < kLocationCount; ++number) {
    for (const std::string& folder : {ResolveLocation(number), ResolvePairedLocation(number)}) {
      const std::string location = ToLower(WithoutTrailingBackslashes(folder));
      if (!location.empty() && AtOrAbove(canonical, location)) return true;
    }
  }
  return false;
}

bool IsSystemFolder(std::string_view folder) {
  return IsCanonicalSystemFolder(Canonical(folder));
}

}  // namespace vyr
