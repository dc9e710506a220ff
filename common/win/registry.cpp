/*
 * Reads the registry through pairs of ANSI and wide calls, chosen by overload on the character
 * type so that the templates above them are written once. Sizes are never trusted to stay the
 * same: a read that comes back with ERROR_MORE_DATA is repeated with new sizes, up to kMaxAttempts
 * times. The lists keep an index and their largest sizes between calls, so each call continues
 * where the last one stopped. A subkey list with a second key instead reads both keys whole at its
 * first call and then hands out the stored result.
 */
#include "common/win/registry.h"

#include <algorithm>
#include <set>

namespace vyr::win {

namespace {

// A value or name that keeps growing between the size query and the read.
constexpr int kMaxAttempts = 8;

// The two character widths of the registry calls.
LONG QueryLongest(HKEY key, DWORD* subkeyChars, DWORD* valueNameChars, DWORD* dataBytes, char) {
  // The unnamed last parameter only picks the width: the other arguments have the same types in
  // both overloads.
  return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, subkeyChars, nullptr, nullptr,
                          valueNameChars, dataBytes, nullptr, nullptr);
}
LONG QueryLongest(HKEY key, DWORD* subkeyChars, DWORD* valueNameChars, DWORD* dataBytes, wchar_t) {
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, subkeyChars, nullptr, nullptr,
                          valueNameChars, dataBytes, nullptr, nullptr);
}
LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* chars) {
  return RegEnumKeyExA(key, index, name, chars, nullptr, nullptr, nullptr, nullptr);
}
LONG EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* chars) {
  return RegEnumKeyExW(key, index, name, chars, nullptr, nullptr, nullptr, nullptr);
}
LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* chars, DWORD* type, BYTE* data,
               DWORD* bytes) {
  return RegEnumValueA(key, index, name, chars, nullptr, type, data, bytes);
}
LONG EnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* chars, DWORD* type, BYTE* data,
               DWORD* bytes) {
  return RegEnumValueW(key, index, name, chars, nullptr, type, data, bytes);
}
LONG QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* bytes) {
  return RegQueryValueExA(key, name, nullptr, type, data, bytes);
}
LONG QueryValue(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* bytes) {
  return RegQueryValueExW(key, name, nullptr, type, data, bytes);
}

// Asks for the size, then reads. If a value of 10 bytes grows to 14 in between, the read gives
// ERROR_MORE_DATA and the next round asks for the size again. nameArg points into value.name, so
// the name must stay untouched until the loop ends.
template <class Char>
LONG Read(HKEY key, std::basic_string_view<Char> name, BasicValue<Char>& value) {
  value.name.assign(name);
  value.type = REG_NONE;
  value.data.clear();
  // NULL names the default value.
  const Char* nameArg = value.name.empty() ? nullptr : value.name.c_str();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    DWORD bytes = 0;
    LONG result = QueryValue(key, nameArg, &value.type, nullptr, &bytes);
    if (result != ERROR_SUCCESS) return result;
    value.data.assign(bytes, 0);
    result = QueryValue(key, nameArg, &value.type, value.data.empty() ? nullptr : value.data.data(),
                        &bytes);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) return result;
    // A value that shrank between the two calls would otherwise keep zero bytes at its end.
    value.data.resize(std::min<std::size_t>(bytes, value.data.size()));
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

}  // namespace

UniqueKey OpenKey(HKEY root, std::string_view subKey, REGSAM access) {
  UniqueKey key;
  OpenKey(root, subKey, access, key);
  return key;
}

// The view need not end in a zero, so the name is copied before the system sees it. The key is
// emptied first: after a failed open it holds no earlier handle.
template <class Char>
LONG Open(HKEY root, std::basic_string_view<Char> subKey, REGSAM access, UniqueKey& key) {
  key.reset();
  const std::basic_string<Char> name(subKey);
  // A text with a NUL inside would name a different, shorter key.
  if (name.find(Char{}) != std::basic_string<Char>::npos) return ERROR_INVALID_PARAMETER;
  HKEY opened = nullptr;
  LONG result;
  if constexpr (sizeof(Char) == 1) {
    result = RegOpenKeyExA(root, name.c_str(), 0, access, &opened);
  } else {
    result = RegOpenKeyExW(root, name.c_str(), 0, access, &opened);
  }
  if (result == ERROR_SUCCESS) key.reset(opened);
  return result;
}

LONG OpenKey(HKEY root, std::string_view subKey, REGSAM access, UniqueKey& key) {
  return Open(root, subKey, access, key);
}

LONG OpenKey(HKEY root, std::wstring_view subKey, REGSAM access, UniqueKey& key) {
  return Open(root, subKey, access, key);
}

LONG ReadValue(HKEY key, std::string_view name, Value& value) {
  return Read<char>(key, name, value);
}

LONG ReadValue(HKEY key, std::wstring_view name, WideValue& value) {
  return Read<wchar_t>(key, name, value);
}

namespace {

// A subkey name as the registry compares names: without letter case.
template <class Char>
std::basic_string<Char> Upper(std::basic_string<Char> name) {
  if (name.empty()) return name;
  if constexpr (sizeof(Char) == 1) {
    CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
  } else {
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  }
  return name;
}

}  // namespace

// index_ counts registry entries for a single key, but positions in entries_ for a merged list. A
// merged name is moved out as it is given, so the list can be walked only once.
template <class Char>
LONG BasicSubkeyList<Char>::Next(std::basic_string<Char>& name) {
  if (!merged_) return NextOfKey(name);
  if (!listed_) MergeLists();
  name.clear();
  if (index_ >= entries_.size()) return ERROR_NO_MORE_ITEMS;
  Entry& entry = entries_[index_++];
  name = std::move(entry.name);
  return entry.result;
}

// Own {Beta, delta} and below {alpha, BETA, gamma} give alpha, Beta, delta, gamma: BETA is dropped
// as a duplicate, then the smaller uppercase name is taken each time.
template <class Char>
void BasicSubkeyList<Char>::MergeLists() {
  listed_ = true;
  // The inner list has no merged key, so its Next goes to NextOfKey and never comes back here.
  const auto read = [](HKEY key) {
    std::vector<Entry> entries;
    BasicSubkeyList<Char> list(key);
    std::basic_string<Char> name;
    for (LONG result; (result = list.Next(name)) != ERROR_NO_MORE_ITEMS;) {
      entries.push_back({result, std::move(name)});
    }
    return entries;
  };
  const std::vector<Entry> own = read(key_);
  std::vector<Entry> below = read(merged_);
  std::set<std::basic_string<Char>> names;
  for (const Entry& e : own) {
    if (e.result == ERROR_SUCCESS) names.insert(Upper(e.name));
  }
  // Entries that failed have no name to compare, so they stay and their codes reach the caller.
  std::erase_if(below, [&](const Entry& e) {
    return e.result == ERROR_SUCCESS && names.contains(Upper(e.name));
  });
  // Each list comes sorted; an entry that could not be read is taken where
  // it stands.
  std::size_t a = 0, b = 0;
  while (a < own.size() || b < below.size()) {
    bool fromOwn = b == below.size();
    if (!fromOwn && a < own.size()) {
      // A failed own entry goes out at once; if only the lower one failed, that one goes first.
      fromOwn = own[a].result != ERROR_SUCCESS ||
                (below[b].result == ERROR_SUCCESS && Upper(own[a].name) < Upper(below[b].name));
    }
    entries_.push_back(fromOwn ? own[a++] : below[b++]);
  }
}

// The first buffer has room for the terminator alone, so the first name usually costs one extra
// round that learns the real length.
template <class Char>
LONG BasicSubkeyList<Char>::NextOfKey(std::basic_string<Char>& name) {
  name.clear();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::basic_string<Char> buffer(longest_ + 1, Char{});
    DWORD chars = static_cast<DWORD>(buffer.size());
    const LONG result = EnumKey(key_, index_, buffer.data(), &chars);
    if (result == ERROR_NO_MORE_ITEMS) return result;
    if (result == ERROR_MORE_DATA) {
      DWORD longest = 0;
      if (QueryLongest(key_, &longest, nullptr, nullptr, Char{}) != ERROR_SUCCESS) break;
      // Doubling makes progress even if the reported length is too small: from 0, longest_ goes 2,
      // 6, 14, 30 and so on.
      longest_ = std::max<DWORD>(longest, (longest_ + 1) * 2);
      continue;
    }
    // Reached for a name or a failure, but not for a retry, which must ask for the same entry
    // again.
    ++index_;
    if (result != ERROR_SUCCESS) return result;
    buffer.resize(std::min<std::size_t>(chars, buffer.size()));
    name = std::move(buffer);
    return ERROR_SUCCESS;
  }
  // The entry is given up, and stepping past it lets the following call go on with the next.
  ++index_;
  return ERROR_MORE_DATA;
}

template <class Char>
LONG BasicValueList<Char>::Next(BasicValue<Char>& value) {
  value = {};
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::basic_string<Char> name(longestName_ + 1, Char{});
    // At least one byte, because a null data pointer would make the call report the size without
    // reading the data.
    std::vector<BYTE> data(std::max<DWORD>(largestData_, 1), 0);
    DWORD chars = static_cast<DWORD>(name.size());
    DWORD bytes = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG result = EnumValue(key_, index_, name.data(), &chars, &type, data.data(), &bytes);
    if (result == ERROR_NO_MORE_ITEMS) return result;
    if (result == ERROR_MORE_DATA) {
      DWORD longestName = 0;
      DWORD largestData = 0;
      if (QueryLongest(key_, nullptr, &longestName, &largestData, Char{}) != ERROR_SUCCESS) break;
      // ERROR_MORE_DATA does not tell whether the name or the data was too long, so both grow.
      longestName_ = std::max<DWORD>(longestName, (longestName_ + 1) * 2);
      largestData_ = std::max<DWORD>({largestData, (largestData_ + 1) * 2, bytes});
      continue;
    }
    ++index_;
    if (result != ERROR_SUCCESS) return result;
    name.resize(std::min<std::size_t>(chars, name.size()));
    data.resize(std::min<std::size_t>(bytes, data.size()));
    value.name = std::move(name);
    value.type = type;
    value.data = std::move(data);
    return ERROR_SUCCESS;
  }
  ++index_;
  return ERROR_MORE_DATA;
}

// The member templates are defined in this source file, so other sources can link only to the
// widths instantiated here.
template class BasicSubkeyList<char>;
template class BasicSubkeyList<wchar_t>;
template class BasicValueList<char>;
template class BasicValueList<wchar_t>;

}  // namespace vyr::win
