// RFC 1321 MD5. The compression function is the usual unrolled form: the
// sixteen words are loaded little-endian in one go, and F, G and I are written
// so that the newest chaining word enters as late as possible, which keeps
// the dependency chain of each step short.
#include "engine/probes/md5.h"

#include <bit>
#include <cstring>

namespace vyr {

namespace {

// Stores through a volatile pointer are observable behaviour, so the wipes
// below survive even where nothing reads the memory again.
void WipeWords(uint32_t* words, std::size_t count) {
  volatile uint32_t* p = words;
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

void WipeBytes(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// F(b,c,d) = (b & c) | (~b & d), computed as d ^ (b & (c ^ d)).
template <int S>
inline void StepF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t + (d ^ (b & (c ^ d)));
  a = std::rotl(a, S) + b;
}

// G(b,c,d) = (b & d) | (c & ~d): the two terms share no bit, so they can be
// added one by one, and the one without b is ready before b is.
template <int S>
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t + (c & ~d);
  a += b & d;
  a = std::rotl(a, S) + b;
}

template <int S>
inline void StepH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t + (c ^ d ^ b);
  a = std::rotl(a, S) + b;
}

template <int S>
inline void StepI(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t + (c ^ (b | ~d));
  a = std::rotl(a, S) + b;
}

void LoadWords(uint32_t (&x)[16], const unsigned char* block) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, sizeof x);
  } else {
    for (int i = 0; i < 16; ++i) {
      const unsigned char* b = block + 4 * i;
      x[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
  }
}

void StoreWord(unsigned char* out, uint32_t w) {
  out[0] = static_cast<unsigned char>(w);
  out[1] = static_cast<unsigned char>(w >> 8);
  out[2] = static_cast<unsigned char>(w >> 16);
  out[3] = static_cast<unsigned char>(w >> 24);
}

// Compresses `blocks` consecutive 64-byte blocks into the chaining words.
void Transform(uint32_t (&state)[4], const unsigned char* data, std::size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    const uint32_t sa = a, sb = b, sc = c, sd = d;
    uint32_t x[16];
    LoadWords(x, data);

    // Round 1.
    StepF<7>(a, b, c, d, x[0], 0xd76aa478);
    StepF<12>(d, a, b, c, x[1], 0xe8c7b756);
    StepF<17>(c, d, a, b, x[2], 0x242070db);
    StepF<22>(b, c, d, a, x[3], 0xc1bdceee);
    StepF<7>(a, b, c, d, x[4], 0xf57c0faf);
    StepF<12>(d, a, b, c, x[5], 0x4787c62a);
    StepF<17>(c, d, a, b, x[6], 0xa8304613);
    StepF<22>(b, c, d, a, x[7], 0xfd469501);
    StepF<7>(a, b, c, d, x[8], 0x698098d8);
    StepF<12>(d, a, b, c, x[9], 0x8b44f7af);
    StepF<17>(c, d, a, b, x[10], 0xffff5bb1);
    StepF<22>(b, c, d, a, x[11], 0x895cd7be);
    StepF<7>(a, b, c, d, x[12], 0x6b901122);
    StepF<12>(d, a, b, c, x[13], 0xfd987193);
    StepF<17>(c, d, a, b, x[14], 0xa679438e);
    StepF<22>(b, c, d, a, x[15], 0x49b40821);
    // Round 2.
    StepG<5>(a, b, c, d, x[1], 0xf61e2562);
    StepG<9>(d, a, b, c, x[6], 0xc040b340);
    StepG<14>(c, d, a, b, x[11], 0x265e5a51);
    StepG<20>(b, c, d, a, x[0], 0xe9b6c7aa);
    StepG<5>(a, b, c, d, x[5], 0xd62f105d);
    StepG<9>(d, a, b, c, x[10], 0x02441453);
    StepG<14>(c, d, a, b, x[15], 0xd8a1e681);
    StepG<20>(b, c, d, a, x[4], 0xe7d3fbc8);
    StepG<5>(a, b, c, d, x[9], 0x21e1cde6);
    StepG<9>(d, a, b, c, x[14], 0xc33707d6);
    StepG<14>(c, d, a, b, x[3], 0xf4d50d87);
    StepG<20>(b, c, d, a, x[8], 0x455a14ed);
    StepG<5>(a, b, c, d, x[13], 0xa9e3e905);
    StepG<9>(d, a, b, c, x[2], 0xfcefa3f8);
    StepG<14>(c, d, a, b, x[7], 0x676f02d9);
    StepG<20>(b, c, d, a, x[12], 0x8d2a4c8a);
    // Round 3.
    StepH<4>(a, b, c, d, x[5], 0xfffa3942);
    StepH<11>(d, a, b, c, x[8], 0x8771f681);
    StepH<16>(c, d, a, b, x[11], 0x6d9d6122);
    StepH<23>(b, c, d, a, x[14], 0xfde5380c);
    StepH<4>(a, b, c, d, x[1], 0xa4beea44);
    StepH<11>(d, a, b, c, x[4], 0x4bdecfa9);
    StepH<16>(c, d, a, b, x[7], 0xf6bb4b60);
    StepH<23>(b, c, d, a, x[10], 0xbebfbc70);
    StepH<4>(a, b, c, d, x[13], 0x289b7ec6);
    StepH<11>(d, a, b, c, x[0], 0xeaa127fa);
    StepH<16>(c, d, a, b, x[3], 0xd4ef3085);
    StepH<23>(b, c, d, a, x[6], 0x04881d05);
    StepH<4>(a, b, c, d, x[9], 0xd9d4d039);
    StepH<11>(d, a, b, c, x[12], 0xe6db99e5);
    StepH<16>(c, d, a, b, x[15], 0x1fa27cf8);
    StepH<23>(b, c, d, a, x[2], 0xc4ac5665);
    // Round 4.
    StepI<6>(a, b, c, d, x[0], 0xf4292244);
    StepI<10>(d, a, b, c, x[7], 0x432aff97);
    StepI<15>(c, d, a, b, x[14], 0xab9423a7);
    StepI<21>(b, c, d, a, x[5], 0xfc93a039);
    StepI<6>(a, b, c, d, x[12], 0x655b59c3);
    StepI<10>(d, a, b, c, x[3], 0x8f0ccc92);
    StepI<15>(c, d, a, b, x[10], 0xffeff47d);
    StepI<21>(b, c, d, a, x[1], 0x85845dd1);
    StepI<6>(a, b, c, d, x[8], 0x6fa87e4f);
    StepI<10>(d, a, b, c, x[15], 0xfe2ce6e0);
    StepI<15>(c, d, a, b, x[6], 0xa3014314);
    StepI<21>(b, c, d, a, x[13], 0x4e0811a1);
    StepI<6>(a, b, c, d, x[4], 0xf7537e82);
    StepI<10>(d, a, b, c, x[11], 0xbd3af235);
    StepI<15>(c, d, a, b, x[2], 0x2ad7d2bb);
    StepI<21>(b, c, d, a, x[9], 0xeb86d391);
    a += sa;
    b += sb;
    c += sc;
    d += sd;
    WipeWords(x, 16);
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5Init(Md5Context& context) {
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.count[0] = context.count[1] = 0;
  std::memset(context.buffer, 0, sizeof context.buffer);
}

void Md5Update(Md5Context& context, const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* in = static_cast<const unsigned char*>(data);
  const std::size_t used = (context.count[0] >> 3) & 63;

  // The bit count is kept modulo 2^64, as the appended length is.
  const uint32_t low = context.count[0] + static_cast<uint32_t>(size << 3);
  if (low < context.count[0]) ++context.count[1];
  context.count[0] = low;
  context.count[1] += static_cast<uint32_t>(static_cast<uint64_t>(size) >> 29);

  if (used != 0) {
    const std::size_t room = 64 - used;
    if (size < room) {
      std::memcpy(context.buffer + used, in, size);
      return;
    }
    std::memcpy(context.buffer + used, in, room);
    Transform(context.state, context.buffer, 1);
    in += room;
    size -= room;
  }
  // Whole blocks straight from the caller's memory.
  const std::size_t blocks = size / 64;
  Transform(context.state, in, blocks);
  in += blocks * 64;
  size -= blocks * 64;
  if (size != 0) std::memcpy(context.buffer, in, size);
}

Md5Digest Md5Final(Md5Context& context) {
  unsigned char length[8];
  StoreWord(length, context.count[0]);
  StoreWord(length + 4, context.count[1]);

  // 0x80, then zeros up to 56 bytes modulo 64, then the length.
  static constexpr unsigned char kPadding[64] = {0x80};
  const std::size_t used = (context.count[0] >> 3) & 63;
  const std::size_t padSize = used < 56 ? 56 - used : 120 - used;
  Md5Update(context, kPadding, padSize);
  Md5Update(context, length, sizeof length);

  Md5Digest digest;
  for (int i = 0; i < 4; ++i) StoreWord(digest.data() + 4 * i, context.state[i]);
  WipeBytes(&context, sizeof context);
  return digest;
}

}  // namespace vyr
