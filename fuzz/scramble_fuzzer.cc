// Descrambler on arbitrary bytes; scrambling its output must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/scramble.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string plain = vyr::DescrambleText(input);
  // Texts without white space at their ends, a NUL or a trailing "&DEL&"
  // (removing one "&DEL&" can uncover either) must survive a round trip.
  const bool roundTrips =
      plain.empty() || (!vyr::IsWhite(plain.front()) && !vyr::IsWhite(plain.back()) &&
                        plain.find('\0') == std::string::npos && !plain.ends_with(vyr::kDelPad));
  if (roundTrips) {
    const std::string again = vyr::ScrambleText(plain, vyr::PadMode::kSpace);
    if (vyr::DescrambleText(again) != plain) std::abort();
  }
  return 0;
}
