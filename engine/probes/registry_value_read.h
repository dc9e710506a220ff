// Reading one value for the registry value probes, and the form of its data
// that they compare.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/win/registry.h"
#include "engine/platform/platform.h"

namespace vyr::probes {

// A value's data larger than this counts as unreadable; a long path form that
// does not fit this many characters (NUL included) is not taken.
inline constexpr DWORD kValueDataLimit = 40960;
inline constexpr std::size_t kLongPathLimit = 40960;

using ReadValue = win::Value;

// The value `name` of `key` (the default value for an empty name), or nothing
// when it does not exist or its data does not fit the limit.
inline std::optional<ReadValue> QueryValue(HKEY key, const std::string& name) {
  ReadValue value;
  if (win::ReadValue(key, name, value) != ERROR_SUCCESS || value.data.size() > kValueDataLimit) {
    return std::nullopt;
  }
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
