#include "engine/probes/file_md5.h"

#include <cstdio>
#include <memory>

#include "common/file.h"
#include "engine/probes/md5.h"

namespace vyr {

namespace {

// The read size; memory use stays the same whatever the file's size. Each
// read goes to the system (the stream is unbuffered) straight into this
// buffer: 4096-byte reads cost one system call each, which under Wine is a
// good part of the time spent on a large file, and reads through a stream
// buffer would copy every byte once more.
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

std::string FileMd5Hex(const std::string& path) {
  // fopen would stop at an embedded NUL and hash some other file.
  if (path.find('\0') != std::string::npos) return {};
  const file::File file = file::OpenForRead(path);
  if (!file) return {};
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  // Left uninitialised: only what a read filled is hashed.
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadSize);
  std::size_t got = std::fread(buffer.get(), 1, kReadSize, file.get());
  // Something that opens but cannot be read at all (a folder outside
  // Windows, a locked range) is unreadable, not an empty file.
  if (got == 0 && std::ferror(file.get())) return {};

  Md5Context context;
  Md5Init(context);
  while (got > 0) {
    Md5Update(context, buffer.get(), got);
    got = std::fread(buffer.get(), 1, kReadSize, file.get());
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
