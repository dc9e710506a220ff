// The five predefined registry roots as the system carries them: 32-bit
// handle values, in items, the fix script and the tables that name keys.
#pragma once

#include <cstdint>

namespace vyr {

inline constexpr uint32_t kClassesRoot = 0x80000000u;
inline constexpr uint32_t kCurrentUser = 0x80000001u;
inline constexpr uint32_t kLocalMachine = 0x80000002u;
inline constexpr uint32_t kUsers = 0x80000003u;
inline constexpr uint32_t kCurrentConfig = 0x80000005u;

}  // namespace vyr
