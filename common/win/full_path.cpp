#include "common/win/full_path.h"

#include <windows.h>

namespace vyr::win {

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return {};
  std::wstring full(MAX_PATH, L'\0');
  // A second round when the first buffer was short; a third when the
  // current folder changed in between.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length + 1, L'\0');
  }
  return {};
}

}  // namespace vyr::win
