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
// `absent` tells a value that is not there from one that cannot be read.
inline std::optional<ReadValue> QueryValue(HKEY key, const std::string& name, bool& absent) {
  ReadValue value;
  const LONG result = win::ReadValue(key, name, value);
  absent = result == ERROR_FILE_NOT_FOUND;
  if (result != ERROR_SUCCESS || value.data.size() > kValueDataLimit) return std::nullopt;
  return value;
}
inline std::optional<ReadValue> QueryValue(HKEY key, const std::string& name) {
  bool absent = false;
  return QueryValue(key, name, absent);
}

// The data text in the long form of a path (unchanged when it names none),
// without double quotes.
inline std::string NormalisedData(const std::string& dataText) {
  std::string text = platform::LongPathName(dataText);
  if (text.empty() || text.size() >= kLongPathLimit) text = dataText;
  std::erase(text, '"');
  return text;
}

// NormalisedData for a comparison that folds letter case: a text without a
// short-name mark ('~') or a forward slash has no other long form than its
// letter case, and is not looked up.
inline std::string ComparableData(const std::string& dataText) {
  if (dataText.find_first_of("~/") != std::string::npos) return NormalisedData(dataText);
  std::string text = dataText;
  std::erase(text, '"');
  return text;
}

}  // namespace vyr::probes
