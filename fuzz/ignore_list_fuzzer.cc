// Ignore-list reading on arbitrary bytes. Whatever reads as entries must be
// written and read back as the same entries, with no problems; every entry
// read must match the finding it was made from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/host/ignore_format.h"

namespace {

bool Same(const vyr::host::IgnoreEntry& a, const vyr::host::IgnoreEntry& b) {
  return a.threatName == b.threatName && a.fileEvidence == b.fileEvidence &&
         a.registryEvidence == b.registryEvidence;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyr::host;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const IgnoreLoad first = ParseIgnoreList(input);
  for (const IgnoreEntry& entry : first.entries) {
    if (!IgnoreEntryWritable(entry)) std::abort();  // lines hold no LF
    FindingCopy finding;
    finding.threatName = entry.threatName;
    finding.fileEvidence = entry.fileEvidence;
    finding.registryEvidence = entry.registryEvidence;
    if (!IgnoreEntryMatches(entry, finding)) std::abort();
  }
  const IgnoreLoad again = ParseIgnoreList(FormatIgnoreList(first.entries));
  if (!again.problems.empty() || again.entries.size() != first.entries.size()) std::abort();
  for (std::size_t i = 0; i < first.entries.size(); ++i) {
    if (!Same(first.entries[i], again.entries[i])) std::abort();
  }
  return 0;
}
