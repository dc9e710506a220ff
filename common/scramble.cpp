#include "common/scramble.h"

#include <algorithm>
#include <cstring>

namespace vyr {

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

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
  std::size_t begin = 0, stop = o;
  while (begin < stop && IsWhite(out[begin])) ++begin;
  while (stop > begin && IsWhite(out[stop - 1])) --stop;
  out.resize(stop);
  out.erase(0, begin);
  if (out.size() >= kDelPad.size() &&
      out.compare(out.size() - kDelPad.size(), kDelPad.size(), kDelPad) == 0) {
    out.resize(out.size() - kDelPad.size());
  }
  return out;
}

}  // namespace vyr
