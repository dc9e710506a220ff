#include "engine/probes/file_md5.h"

#include <array>
#include <cstdio>

#include "common/file.h"
#include "engine/probes/md5.h"

namespace vyr {

namespace {

// The read size; memory use stays the same whatever the file's size.
constexpr std::size_t kReadSize = 4096;

// The stdio buffer behind those reads. 4096-byte reads straight from the
// system cost one system call each, which under Wine is a good part of the
// time spent on a large file; a larger stream buffer serves the same reads
// with a sixteenth of the calls.
constexpr std::size_t kStreamBufferSize = 64 * 1024;

}  // namespace

std::string FileMd5Hex(const std::string& path) {
  // fopen would stop at an embedded NUL and hash some other file.
  if (path.find('\0') != std::string::npos) return {};
  const file::File file = file::OpenForRead(path);
  if (!file) return {};
  std::setvbuf(file.get(), nullptr, _IOFBF, kStreamBufferSize);

  std::array<unsigned char, kReadSize> buffer;
  std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
  // Something that opens but cannot be read at all (a folder outside
  // Windows, a locked range) is unreadable, not an empty file.
  if (got == 0 && std::ferror(file.get())) return {};

  Md5Context context;
  Md5Init(context);
  while (got > 0) {
    Md5Update(context, buffer.data(), got);
    got = std::fread(buffer.data(), 1, buffer.size(), file.get());
  }
  const Md5Digest digest = Md5Final(context);

  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace vyr
