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

namespace {

// Bytes are read and XORed a machine word at a time where a word holds
// neither a NUL nor a "$", the only bytes that need a closer look.
using Word = std::size_t;
constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
constexpr Word kHighs = kOnes * 0x80;

constexpr bool HasZeroByte(Word w) {
  return ((w - kOnes) & ~w & kHighs) != 0;
}
constexpr bool HasByte(Word w, unsigned char b) {
  return HasZeroByte(w ^ (kOnes * b));
}

}  // namespace

void DescrambleTextInto(std::string_view scrambled, std::string& out) {
  // At most one byte comes out per byte in, so the output fits in place.
  out.resize(scrambled.size());
  const char* p = scrambled.data();
  const char* const end = p + scrambled.size();
  char* const first = out.data();
  char* o = first;
  constexpr Word kKeyWord = kOnes * kScrambleKey;
  while (p < end) {
    if (static_cast<std::size_t>(end - p) >= sizeof(Word)) {
      Word w;
      std::memcpy(&w, p, sizeof w);
      if (!HasZeroByte(w) && !HasByte(w, '$')) {
        w ^= kKeyWord;
        std::memcpy(o, &w, sizeof w);
        p += sizeof w;
        o += sizeof w;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0) break;  // the text ends at its first NUL
    // The escape's five bytes after the "$" hold no NUL, so they lie
    // before the first one whenever they match.
    if (b == '$' && end - p > 5 && std::memcmp(p + 1, kKeyEscape.data() + 1, 5) == 0) {
      *o++ = static_cast<char>(kScrambleKey);
      p += kKeyEscape.size();
    } else {
      *o++ = static_cast<char>(b ^ kScrambleKey);
      ++p;
    }
  }
  std::string_view kept = TrimWhite(std::string_view(first, static_cast<std::size_t>(o - first)));
  if (kept.ends_with(kDelPad)) kept.remove_suffix(kDelPad.size());
  if (kept.data() != first) std::memmove(first, kept.data(), kept.size());
  out.resize(kept.size());
}

std::string DescrambleText(std::string_view scrambled) {
  std::string out;
  DescrambleTextInto(scrambled, out);
  return out;
}

}  // namespace vyr
