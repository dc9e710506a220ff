// Putting one backed-up file copy back where it was taken from.

#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "engine/platform/platform.h"
#include "engine/repair/restore.h"
#include "engine/system/wow64_views.h"

namespace vyr {

namespace {

// The backup writes ":\" and every other "\" of a path as this.
constexpr std::string_view kFlattenedSeparator = "%dir%";

// The components of the path a flattened name encodes.
std::vector<std::string> PathParts(std::string_view name) {
  std::string path;
  for (std::size_t at; (at = name.find(kFlattenedSeparator)) != std::string_view::npos;) {
    path.append(name.substr(0, at));
    path += '\\';
    name.remove_prefix(at + kFlattenedSeparator.size());
  }
  path.append(name);

  std::vector<std::string> parts;
  std::string_view rest = path;
  for (;;) {
    const std::size_t at = rest.find('\\');
    parts.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) return parts;
    rest.remove_prefix(at + 1);
  }
}

bool IsDriveLetter(std::string_view part) {
  return part.size() == 1 &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// One folder or file name below the drive: not empty, no step up or in
// place, no device, no stream (':'), wildcard or control character, and no
// trailing dot or blank (which Windows drops, so the name would be another).
bool IsPlainComponent(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char c : part) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view(":*?\"<>|/").find(c) != std::string_view::npos) return false;
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  return !IsReservedDeviceName(part);
}

}  // namespace

std::optional<std::string> OriginalPathOf(const std::string& flattenedName) {
  const std::vector<std::string> parts = PathParts(flattenedName);
  // A drive letter and a file name at least; a network path (leading
  // separator) or a doubled separator leaves an empty part.
  if (parts.size() < 2 || !IsDriveLetter(parts.front())) return std::nullopt;
  std::string path = parts.front() + ":";
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!IsPlainComponent(parts[i])) return std::nullopt;
    path += '\\';
    path += parts[i];
  }
  return path;
}

bool IsRestorablePath(std::string_view path) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = path.find('\\');
    parts.emplace_back(path.substr(0, at));
    if (at == std::string_view::npos) break;
    path.remove_prefix(at + 1);
  }
  if (parts.size() < 2 || parts.front().size() != 2 || parts.front()[1] != ':' ||
      !IsDriveLetter(parts.front().substr(0, 1))) {
    return false;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!IsPlainComponent(parts[i])) return false;
  }
  return true;
}

std::optional<std::string> CopyBackToOriginal(const std::string& workFolder,
                                              const std::string& flattenedName) {
  const std::optional<std::string> archived = OriginalPathOf(flattenedName);
  if (!archived) return std::nullopt;
  const std::optional<std::string> target = RestoredPath(*archived);
  // Every level up to the file's own folder: a folder removed with the file
  // but not listed in "Folder.dat" would otherwise keep the file out.
  for (std::size_t at = target->find('\\', 3); at != std::string::npos;
       at = target->find('\\', at + 1)) {
    CreateDirectoryA(target->substr(0, at).c_str(), nullptr);
  }
  const std::string source = workFolder + "\\" + flattenedName;
  if (!CopyFileA(source.c_str(), target->c_str(), FALSE)) return std::nullopt;
  return target;
}

}  // namespace vyr
