/*
 * Converts in two passes: the first call measures the result, the second fills a string of that
 * size.
 */
#include "common/win/code_page.h"

namespace vyr::win {

std::wstring Widen(std::string_view text, UINT codePage) {
  // A length of zero makes the system call fail, so it is never passed.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With an explicit length, n counts no terminator.
  const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace vyr::win
