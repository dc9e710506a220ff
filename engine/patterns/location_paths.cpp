/*
 * Joins a numbered folder and a relative path into one path. When the folder resolves to nothing,
 * the joining backslash would come first, so it is stripped: "" and "a.txt" give "a.txt", not
 * "\a.txt".
 */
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

std::string SystemRulePath(std::string_view relative) {
  return StripLeadingBackslash(ResolveLocation(kWindowsDirectory) + "\\System\\" +
                               std::string(relative));
}

}  // namespace vyr
