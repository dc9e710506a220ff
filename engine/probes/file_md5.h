// MD5 digests of files, as the file-hash probe and the process scan use them.
#pragma once

#include <string>

namespace vyr {

// The RFC 1321 MD5 digest of the whole file as 32 upper-case hexadecimal
// digits, or the empty text when the file cannot be opened for reading.
std::string FileMd5Hex(const std::string& path);

}  // namespace vyr
