/*
 * Reduces a name to its lower-case stem, then tests that against a fixed list and a pattern of
 * three letters plus one digit.
 */
#include "common/file_names.h"

#include <array>
#include <string>

#include "common/text.h"

namespace vyr {

bool IsReservedDeviceName(std::string_view component) {
  // Without a dot, find gives npos and substr keeps the whole component.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string lower = ToLower(base);
  static constexpr std::array<std::string_view, 7> kNames = {"con",    "prn",     "aux",   "nul",
                                                             "conin$", "conout$", "clock$"};
  for (const std::string_view reserved : kNames) {
    if (lower == reserved) return true;
  }
  // The length test keeps lower[3] in range and lets "com" and "com10" pass as ordinary names.
  if (lower.size() != 4 || !(lower.starts_with("com") || lower.starts_with("lpt"))) return false;
  // Where char is signed, byte 0xB9 would be negative and never equal the constant.
  const auto last = static_cast<unsigned char>(lower[3]);
  return IsDigit(lower[3]) || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

}  // namespace vyr
