// Reading one value for the registry value probes, and the form of its data
// that they compare.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"

namespace vyr::probes {

// A value's data larger than this counts as unreadable; a long path form that
// does not fit this many characters (NUL included) is not taken.
inline constexpr DWORD kValueDataLimit = 40960;
inline constexpr std::size_t kLongPathLimit = 40960;

struct ReadValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The value `name` of `key` (the default value for an empty name), or nothing
// when it does not exist or its data does not fit the limit.
inline std::optional<ReadValue> QueryValue(HKEY key, const std::string& name) {
  ReadValue value;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Read into a buffer of the limit itself: the size the ANSI call reports
  // before reading may exceed what it then delivers.
  value.data.resize(kValueDataLimit);
  DWORD size = kValueDataLimit;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, value.data.data(), &size) !=
          ERROR_SUCCESS ||
      size > kValueDataLimit) {
    return std::nullopt;
  }
  value.data.resize(size);
  return value;
}

// The data text in the long form of a path (unchanged when it names none),
// without double quotes. Used for comparison only.
inline std::string NormalisedData(const std::string& dataText) {
  std::string text = platform::LongPathName(dataText);
  if (text.empty() || text.size() >= kLongPathLimit) text = dataText;
  std::erase(text, '"');
  return text;
}

}  // namespace vyr::probes
