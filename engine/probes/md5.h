// MD5 exactly as RFC 1321 defines it, in the three steps of its reference
// interface. Platform-free; only the file digest is built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyr {

// The RFC 1321 context: chaining words A B C D, the message length in bits as
// two 32-bit words (low word first) and the block still being filled.
struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];
  unsigned char buffer[64];
};

using Md5Digest = std::array<unsigned char, 16>;

void Md5Init(Md5Context& context);
// Any length, in any number of pieces; size 0 changes nothing.
void Md5Update(Md5Context& context, const void* data, std::size_t size);
// Pads, appends the length and returns the digest; the context is left all
// zeros and must be initialised again before further use.
Md5Digest Md5Final(Md5Context& context);

}  // namespace vyr
