/*
 * Cuts threat names to the length the report can hold and orders a Finding's file items.
 */
#include "engine/model/findings.h"

#include "common/text.h"

namespace vyr {

std::string FitThreatName(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxThreatName)));
}

Finding::Finding(int32_t serialNumber, std::string_view name)
    : serial(serialNumber), threatName(FitThreatName(name)) {}

bool EndsWithExe(std::string_view path) {
  return EndsWithNoCase(path, ".exe");
}

void AddFileItemExecutablesFirst(Finding& finding, std::unique_ptr<FileItem> item) {
  // With a.dll listed, adding b.exe and then c.exe gives c.exe, b.exe, a.dll.
  if (!finding.fileItems.empty() && EndsWithExe(item->path)) {
    finding.fileItems.push_front(std::move(item));
  } else {
    finding.fileItems.push_back(std::move(item));
  }
}

}  // namespace vyr
