/*
 * Turns the raw bytes of a registry value into text, choosing the form by the value's type;
 * ValueDataText handles empty binary data itself and leaves the rest to RegistryDataText.
 */
#include "engine/probes/registry_data.h"

#include <cstdint>
#include <cstring>

namespace vyr {

std::string RegistryDataText(DWORD type, const BYTE* data, DWORD size) {
  // With a null pointer the size becomes 0, so no case below reads through it: a string gives the
  // empty text, a DWORD gives "0".
  if (!data) size = 0;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const char* text = reinterpret_cast<const char*>(data);
      const void* nul = size ? std::memchr(text, '\0', size) : nullptr;
      return std::string(text, nul ? static_cast<const char*>(nul) - text : size);
    }
    case REG_DWORD: {
      uint32_t value = 0;
      // Short data fills the low bytes of the zeroed value: the two bytes 34 12 give 0x1234, which
      // reads "4660".
      if (size) std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
      return std::to_string(static_cast<int32_t>(value));
    }
    case REG_BINARY: {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string text;
      text.reserve(static_cast<std::size_t>(size) * 3);
      for (DWORD i = 0; i < size; ++i) {
        if (i) text += ',';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
      }
      return text;
    }
    default:
      return {};
  }
}

std::string ValueDataText(DWORD type, const BYTE* data, DWORD size) {
  if (type == REG_BINARY && (!data || size == 0)) return std::string(kEmptyBinaryText);
  return RegistryDataText(type, data, size);
}

}  // namespace vyr
