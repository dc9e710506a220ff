// Texts between a code page and UTF-16. The engine keeps its texts in the
// system code page (CP_ACP); the window and the registry files speak UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vyr::win {

// Both give the empty text for an empty text and for one the system cannot
// convert.
std::wstring Widen(std::string_view text, UINT codePage = CP_ACP);
std::string Narrow(std::wstring_view text, UINT codePage = CP_ACP);

}  // namespace vyr::win
