// The helper's listing on arbitrary bytes: whatever reads as a listing must
// be written back as exactly the same text (the grammar has one spelling for
// each listing), and nothing read may break a limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<vyr::ListedProcess>> read = vyr::ReadProcessListing(text);
  if (!read) return 0;
  if (read->size() > vyr::kListedProcesses) std::abort();
  for (const vyr::ListedProcess& p : *read) {
    if (p.imagePath.size() > vyr::kListedPathBytes ||
        p.modules.size() > vyr::kListedModulesPerProcess) {
      std::abort();
    }
  }
  if (vyr::WriteProcessListing(*read) != text) std::abort();
  return 0;
}
