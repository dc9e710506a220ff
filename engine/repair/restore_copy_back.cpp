// Putting one backed-up file copy back where it was taken from.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/repair/restore.h"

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

}  // namespace

void CopyBackToOriginal(const std::string& workFolder, const std::string& flattenedName) {
  const std::vector<std::string> parts = PathParts(flattenedName);
  // A drive letter and a file name at least; a network path (leading
  // separator) or a doubled separator leaves an empty part.
  if (parts.size() < 2 || !IsDriveLetter(parts.front())) return;
  for (const std::string& part : parts) {
    if (part.empty()) return;
  }

  // Every level up to the file's own folder: a folder removed with the file
  // but not listed in "Folder.dat" would otherwise keep the file out.
  std::string folder = parts.front() + ":\\";
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    folder.append(parts[i]);
    folder += '\\';
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  const std::string source = workFolder + "\\" + flattenedName;
  const std::string target = folder + parts.back();
  CopyFileA(source.c_str(), target.c_str(), FALSE);
}

}  // namespace vyr
