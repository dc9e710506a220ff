// Reading a registry file ("Registry.reg" of a backup) back: the keys, the
// values and their data, exactly as the backup's export writes them and the
// registry editor reads them. The restore writes what it reads here with its
// own registry calls, so this parser is the one judge of what a line asks
// for. Platform-free; texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::regfile {

// Value types as the registry numbers them.
inline constexpr uint32_t kString = 1;
inline constexpr uint32_t kDword = 4;
inline constexpr uint32_t kBinary = 3;

struct Value {
  std::string name;         // empty for the default value ("@")
  bool isDefault = false;   // "@=": the key's default value
  bool deletion = false;    // "name"=- : asks to delete the value
  uint32_t type = kString;  // hex(N): N; hex: 3; dword: 4; "...": 1
  bool quoted = false;      // "...": `data` is the UTF-8 text, without its NUL
  std::string data;         // otherwise the bytes to store
  std::size_t line = 0;     // its line number, from 1
};

struct Key {
  std::string rootName;   // as written: HKEY_CURRENT_USER ...
  std::string path;       // below the root, without leading or trailing "\"
  bool deletion = false;  // "[-...]": asks to delete the key and its tree
  std::vector<Value> values;
  std::size_t line = 0;
};

struct File {
  bool headerOk = false;              // it begins with one of the two header lines
  std::vector<Key> keys;              // in file order
  std::vector<std::size_t> badLines;  // lines that are none of the forms below
};

// Parses the text of a registry file, already decoded to UTF-8 (a version 5
// file is UTF-16 behind its byte-order mark; an older one is in the system's
// code page). The first line that is not empty must be "Windows Registry
// Editor Version 5.00" or "REGEDIT4"; the same line later on (an export
// appended to) is passed over, as are empty lines and ";" comments. Forms:
//   [ROOT\path]  [-ROOT\path]  "name"=DATA  @=DATA
// with DATA one of "text" (\\ and \" escaped), dword:XXXXXXXX, hex:BYTES,
// hex(N):BYTES (BYTES two hexadecimal digits each, comma-separated; a line
// ending in "\" goes on on the next) or "-" (a deletion). A key line names a
// root by its long name and may have no path. Anything else is a bad line,
// and so is a value line before the first key.
File Parse(std::string_view text);

// The UTF-8 form of UTF-16LE bytes (an odd last byte and unpaired
// surrogates become U+FFFD).
std::string Utf8OfUtf16(std::string_view utf16le);

// The UTF-16LE bytes of UTF-8 text (a byte that is no UTF-8 becomes U+FFFD).
std::string Utf16OfUtf8(std::string_view utf8);

}  // namespace vyr::regfile
