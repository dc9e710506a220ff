// Descrambler on arbitrary bytes; scrambling its output must round-trip, and
// descrambling into reused storage must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/scramble.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string plain = vyr::DescrambleText(input);
  // Into storage that held another text: nothing of that text may show.
  std::string reused(input.size() + 7, '#');
  vyr::DescrambleTextInto(input, reused);
  if (reused != plain) std::abort();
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
