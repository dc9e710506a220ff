// The registry as the engine, fixer.exe and the tools read it: the root keys
// from their 32-bit values, opening a key, and the subkeys and values of an
// open key, of any length. Callers that must keep a limit of their own
// (the probes' buffer sizes) apply it to what these give.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/win/handles.h"

namespace vyr::win {

// Root handle from its 32-bit value (0x80000000 ...).
inline HKEY RootKey(uint32_t value) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value)));
}

// Opens root\subKey; an empty owner when it cannot be opened. By default with
// KEY_ALL_ACCESS: a key the engine cannot change counts as absent to the
// probes.
UniqueKey OpenKey(HKEY root, std::string_view subKey, REGSAM access = KEY_ALL_ACCESS);
// The same with the system's result (ERROR_FILE_NOT_FOUND for an absent key,
// ERROR_ACCESS_DENIED ...).
LONG OpenKey(HKEY root, std::string_view subKey, REGSAM access, UniqueKey& key);
// The same for a key name exactly as stored.
LONG OpenKey(HKEY root, std::wstring_view subKey, REGSAM access, UniqueKey& key);

template <class Char>
struct BasicValue {
  std::basic_string<Char> name;  // empty for the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // as stored
};
using Value = BasicValue<char>;         // names and string data in the ANSI code page
using WideValue = BasicValue<wchar_t>;  // names and string data exactly as stored

// Reads one value by name (empty: the default value), whatever its size.
// ERROR_FILE_NOT_FOUND when there is no such value.
LONG ReadValue(HKEY key, std::string_view name, Value& value);
LONG ReadValue(HKEY key, std::wstring_view name, WideValue& value);

// The subkey names of an open key in the order the registry gives them.
// Next gives ERROR_SUCCESS with a name, ERROR_NO_MORE_ITEMS at the end, or
// another code for an entry that could not be read (the list goes on with the
// next one on the following call).
// With a `merged` key as well (the machine's class key behind the user's, as
// HKEY_CLASSES_ROOT merges them) it lists the names of both, each once
// whatever its letter case (the user's spelling), in the registry's order of
// the two lists taken together.
template <class Char>
class BasicSubkeyList {
 public:
  explicit BasicSubkeyList(HKEY key, HKEY merged = nullptr) : key_(key), merged_(merged) {}
  LONG Next(std::basic_string<Char>& name);

 private:
  struct Entry {
    LONG result;
    std::basic_string<Char> name;
  };
  LONG NextOfKey(std::basic_string<Char>& name);
  void MergeLists();

  HKEY key_;
  HKEY merged_;
  DWORD index_ = 0;
  DWORD longest_ = 0;  // characters, as the key last reported
  bool listed_ = false;
  std::vector<Entry> entries_;  // the merged list, read at the first call
};
using SubkeyList = BasicSubkeyList<char>;
using WideSubkeyList = BasicSubkeyList<wchar_t>;

// The values of an open key, names and data of any length, as for the
// subkey list.
template <class Char>
class BasicValueList {
 public:
  explicit BasicValueList(HKEY key) : key_(key) {}
  LONG Next(BasicValue<Char>& value);

 private:
  HKEY key_;
  DWORD index_ = 0;
  DWORD longestName_ = 0;  // characters
  DWORD largestData_ = 0;  // bytes
};
using ValueList = BasicValueList<char>;
using WideValueList = BasicValueList<wchar_t>;

}  // namespace vyr::win
