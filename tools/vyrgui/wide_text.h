// The window speaks UTF-16; vyrgui's own texts are UTF-8, and the engine's
// (threat names, evidence, paths) are in the system code page, so that a
// Korean engine message shows as Korean on a Korean Windows.
#pragma once

#include <string>

namespace vyr::gui {

std::wstring FromUtf8(const std::string& text);
std::wstring FromAnsi(const std::string& text);
std::string ToAnsi(const std::wstring& text);
// A text of the system code page (a path, a threat name) for a UTF-8 message.
std::string AnsiToUtf8(const std::string& text);

}  // namespace vyr::gui
