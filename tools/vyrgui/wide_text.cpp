/*
 * Converts texts between UTF-8, the system code page and UTF-16; AnsiToUtf8 goes through UTF-16,
 * and Widen and Narrow default to the system code page.
 */
#include "tools/vyrgui/wide_text.h"

#include "common/win/code_page.h"

namespace vyr::gui {

std::wstring FromUtf8(const std::string& text) {
  return win::Widen(text, CP_UTF8);
}

std::wstring FromAnsi(const std::string& text) {
  return win::Widen(text);
}

std::string ToAnsi(const std::wstring& text) {
  return win::Narrow(text);
}

std::string AnsiToUtf8(const std::string& text) {
  return win::Narrow(win::Widen(text), CP_UTF8);
}

}  // namespace vyr::gui
