// Small text pieces the source format's files share: hexadecimal digits (the
// \<HH> escapes, MD5 digests, bytes in messages) and quoting in messages.
#pragma once

#include <string>
#include <string_view>

namespace vyr::tools {

// The value of one hexadecimal digit, either case; -1 for any other character.
int HexValue(char c);

// A byte as two upper-case hexadecimal digits.
std::string Hex2(unsigned char b);

// `s` between double quotes, as the messages show a marker or a keyword.
std::string Quoted(std::string_view s);

}  // namespace vyr::tools
