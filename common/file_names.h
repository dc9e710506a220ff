// Facts about Windows file names that the backup, the archive reader and the
// restore share. Platform-free.
#pragma once

#include <string_view>

namespace vyr {

// True when one path component names a device instead of a file: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-COM9 and LPT0-LPT9 (also with the
// superscript digits ¹ ² ³ of the Latin code pages), in any letter case.
// Windows opens the device whatever follows the first dot, and ignores
// blanks in front of it, so "nul.txt" and "CON .log" are devices too.
bool IsReservedDeviceName(std::string_view component);

}  // namespace vyr
