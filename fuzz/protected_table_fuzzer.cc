// Command lines, masks and key paths come from the machine and the database:
// the launcher parser, the mask match and the standard-key test must stay
// inside the text and end, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/protected_table.h"
#include "engine/probes/program_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)vyr::ExtractProgramPath(text);
  if (const std::optional<vyr::LauncherCall> call = vyr::ParseLauncherCall(text)) {
    (void)vyr::ExtractProgramPath(call->payload);
  }
  (void)vyr::MaskMatchesSystemProgram(text);
  (void)vyr::IsSystemProgramName(text);
  (void)vyr::LauncherRuleFor(text);
  for (const uint32_t root : {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000005u}) {
    (void)vyr::IsProtectedKey(root, text);
  }
  return 0;
}
