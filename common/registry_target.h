// What a registry evidence item names. The probe that records an item knows
// whether it found a key, a key's default value or a named value; the repair,
// the backup and the fix script go by this, never by which texts are empty
// (an empty string or binary value has no data text to tell it by).
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr {

enum class RegistryTarget : int32_t {
  kKey = 0,           // the key itself: removed with everything below it
  kDefaultValue = 1,  // the key's default (unnamed) value
  kNamedValue = 2,    // the value the item's value name names
};

// The replacement text that stands for empty data: a database writes it in
// a registry sub-pattern, the fix script carries it on.
inline constexpr std::string_view kNullReplacement = "$VYR_NULL$";

}  // namespace vyr
