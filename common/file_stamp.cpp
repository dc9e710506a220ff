/*
 * Turns a file stamp into fixed-width text and back. The parser checks the length and the dots
 * first, then cuts the fields at fixed positions for ReadHex.
 */
#include "common/file_stamp.h"

#include <cstdio>

namespace vyr {

namespace {

// 59 characters, with the dots at 8, 25 and 42.
constexpr std::size_t kStampTextSize = 8 + 1 + 16 + 1 + 16 + 1 + 16;

// Callers pass at most 16 digits, so the shifts lose nothing. Lower case is refused, which leaves
// one spelling per value.
std::optional<uint64_t> ReadHex(std::string_view text) {
  uint64_t value = 0;
  for (const char c : text) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<uint64_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

std::string FormatFileStamp(const FileStamp& stamp) {
  char text[kStampTextSize + 1];
  std::snprintf(text, sizeof text, "%08X.%016llX.%016llX.%016llX", stamp.volume,
                static_cast<unsigned long long>(stamp.index),
                static_cast<unsigned long long>(stamp.size),
                static_cast<unsigned long long>(stamp.lastWrite));
  return text;
}

std::optional<FileStamp> ParseFileStamp(std::string_view text) {
  if (text.size() != kStampTextSize || text[8] != '.' || text[25] != '.' || text[42] != '.') {
    return std::nullopt;
  }
  const auto volume = ReadHex(text.substr(0, 8));
  const auto index = ReadHex(text.substr(9, 16));
  const auto size = ReadHex(text.substr(26, 16));
  const auto lastWrite = ReadHex(text.substr(43, 16));
  if (!volume || !index || !size || !lastWrite) return std::nullopt;
  // Eight hexadecimal digits fit in 32 bits, so the cast keeps the whole volume.
  return FileStamp{static_cast<uint32_t>(*volume), *index, *size, *lastWrite};
}

}  // namespace vyr
