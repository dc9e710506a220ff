#include "common/scramble.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace vyr {

std::string ScrambleText(std::string_view plain, PadMode pad) {
  std::string padded(plain);
  if (padded.size() % 2 != 0) padded += (pad == PadMode::kSpace) ? std::string_view(" ") : kDelPad;
  std::string out;
  out.reserve(padded.size() + 8);
  for (const char c : padded) {
    const auto b = static_cast<unsigned char>(c);
    if (b == kScrambleKey) {
      out += kKeyEscape;
    } else {
      out += static_cast<char>(b ^ kScrambleKey);
    }
  }
  return out;
}

std::string DescrambleText(std::string_view scrambled) {
  const std::size_t n = std::min(scrambled.find('\0'), scrambled.size());
  const char* in = scrambled.data();
  std::string out(n, '\0');
  std::size_t o = 0;
  // Runs between escapes are XORed in one sweep; only "$" needs a look ahead.
  for (std::size_t i = 0; i < n;) {
    const void* hit = std::memchr(in + i, '$', n - i);
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - in) : n;
    for (; i < end; ++i)
      out[o++] = static_cast<char>(static_cast<unsigned char>(in[i]) ^ kScrambleKey);
    if (i == n) break;
    if (i + 5 < n && std::string_view(in + i + 1, 5) == kKeyEscape.substr(1)) {
      out[o++] = static_cast<char>(kScrambleKey);
      i += 6;
    } else {
      out[o++] = static_cast<char>('$' ^ kScrambleKey);
      ++i;
    }
  }
  const std::string_view kept = TrimWhite(std::string_view(out.data(), o));
  const auto begin = static_cast<std::size_t>(kept.data() - out.data());
  out.resize(begin + kept.size());
  out.erase(0, begin);
  if (out.size() >= kDelPad.size() &&
      out.compare(out.size() - kDelPad.size(), kDelPad.size(), kDelPad) == 0) {
    out.resize(out.size() - kDelPad.size());
  }
  return out;
}

}  // namespace vyr
