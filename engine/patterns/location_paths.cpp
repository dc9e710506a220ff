#include "engine/model/locations.h"
#include "engine/patterns/sub_patterns.h"

namespace vyr {

namespace {

std::string StripLeadingBackslash(std::string path) {
  if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  return path;
}

}  // namespace

std::string LocationPath(int32_t location, std::string_view relative) {
  return StripLeadingBackslash(ResolveLocation(static_cast<uint32_t>(location)) + "\\" +
                               std::string(relative));
}

std::vector<std::string> LocationPaths(int32_t location, std::string_view relative) {
  std::vector<std::string> paths = {LocationPath(location, relative)};
  if (location < 0) return paths;
  const std::string paired = ResolvePairedLocation(static_cast<uint32_t>(location));
  if (!paired.empty()) paths.push_back(paired + "\\" + std::string(relative));
  return paths;
}

std::string PairedFolderTokens(uint32_t number) {
  const std::string paired = ResolvePairedLocation(number);
  return paired.empty() ? ResolveLocation(number) : paired;
}

std::string SystemRulePath(std::string_view relative) {
  return StripLeadingBackslash(ResolveLocation(kWindowsDirectory) + "\\System\\" +
                               std::string(relative));
}

}  // namespace vyr
