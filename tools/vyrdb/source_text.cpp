/*
 * Stateless helpers that map hexadecimal digits to values and bytes back to digits, and wrap text
 * in quotes.
 */
#include "tools/vyrdb/source_text.h"

#include "common/text.h"

namespace vyr::tools {

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex2(unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The high four bits come first: 0x1F gives "1F".
  return {kDigits[b >> 4], kDigits[b & 15]};
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace vyr::tools
