#include "common/scramble.h"

#include <algorithm>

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
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    if (scrambled[i] == '$' && i + 5 < n && scrambled.substr(i + 1, 5) == kKeyEscape.substr(1)) {
      out += static_cast<char>(kScrambleKey);
      i += 6;
    } else {
      out += static_cast<char>(static_cast<unsigned char>(scrambled[i]) ^ kScrambleKey);
      ++i;
    }
  }
  std::size_t begin = 0, end = out.size();
  while (begin < end && IsWhite(out[begin])) ++begin;
  while (end > begin && IsWhite(out[end - 1])) --end;
  out = out.substr(begin, end - begin);
  if (out.size() >= kDelPad.size() &&
      out.compare(out.size() - kDelPad.size(), kDelPad.size(), kDelPad) == 0) {
    out.resize(out.size() - kDelPad.size());
  }
  return out;
}

}  // namespace vyr
