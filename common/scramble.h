// The one-byte-key text scrambler of databases, skip data and fix scripts.
//
// The key is a build constant (VYR_SCRAMBLE_KEY). It is chosen so that no
// byte that can occur in a path, a registry name or registry data (0x20-0xFF,
// tab, and the separators 0x01 and 0x03) scrambles to LF, CR or 0x1A: fix
// scripts are read back in text mode, where those bytes end lines or files.
#pragma once

#include <string>
#include <string_view>

#ifndef VYR_SCRAMBLE_KEY
#error "VYR_SCRAMBLE_KEY must be defined by the build"
#endif

namespace vyr {

inline constexpr unsigned char kScrambleKey = static_cast<unsigned char>(VYR_SCRAMBLE_KEY);
static_assert(kScrambleKey != 0, "a zero key would leave texts in the clear");

// Marks one byte equal to the key in a scrambled text.
inline constexpr std::string_view kKeyEscape = "$E_00$";
// Pad of odd-length texts in fix scripts.
inline constexpr std::string_view kDelPad = "&DEL&";

enum class PadMode { kSpace, kDel };

// Pads an odd-length text (one space, or "&DEL&"), then XORs every byte with
// the key, writing a byte equal to the key as "$E_00$". Never yields a NUL.
std::string ScrambleText(std::string_view plain, PadMode pad);

// Inverse of ScrambleText for the bytes before the first NUL; also removes
// white space at both ends and one trailing "&DEL&".
std::string DescrambleText(std::string_view scrambled);
// The same into `out`, reusing its storage: for texts descrambled one after
// another. `scrambled` must not lie in `out`.
void DescrambleTextInto(std::string_view scrambled, std::string& out);

}  // namespace vyr
