// The five predefined registry roots, the one table of everything the system
// says about them: the 32-bit handle value items, the fix script and the
// tables carry; the digit of the pattern language and of the fix script; the
// short name of evidence lines; the long name of registry files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/text.h"

namespace vyr {

inline constexpr uint32_t kClassesRoot = 0x80000000u;
inline constexpr uint32_t kCurrentUser = 0x80000001u;
inline constexpr uint32_t kLocalMachine = 0x80000002u;
inline constexpr uint32_t kUsers = 0x80000003u;
inline constexpr uint32_t kCurrentConfig = 0x80000005u;

struct RegistryRoot {
  uint32_t value;
  int32_t digit;
  std::string_view shortName;  // "HKLM"
  std::string_view longName;   // "HKEY_LOCAL_MACHINE"
};

inline constexpr std::array<RegistryRoot, 5> kRegistryRoots = {{
    {kClassesRoot, 0, "HKCR", "HKEY_CLASSES_ROOT"},
    {kCurrentUser, 1, "HKCU", "HKEY_CURRENT_USER"},
    {kLocalMachine, 2, "HKLM", "HKEY_LOCAL_MACHINE"},
    {kUsers, 3, "HKU", "HKEY_USERS"},
    {kCurrentConfig, 4, "HKCC", "HKEY_CURRENT_CONFIG"},
}};

// The table's row of a root value; null for any other value.
constexpr const RegistryRoot* FindRegistryRoot(uint32_t value) {
  for (const RegistryRoot& root : kRegistryRoots) {
    if (root.value == value) return &root;
  }
  return nullptr;
}

constexpr bool IsPredefinedRoot(uint32_t value) {
  return FindRegistryRoot(value) != nullptr;
}

// Root digits 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU, 4 HKCC. Any other digit names no
// root (0): its key can never be opened.
constexpr uint32_t RootFromDigit(int32_t digit) {
  for (const RegistryRoot& root : kRegistryRoots) {
    if (root.digit == digit) return root.value;
  }
  return 0;
}

// The digit character of a root value; nullopt for any other value.
constexpr std::optional<char> RootDigit(uint32_t value) {
  const RegistryRoot* root = FindRegistryRoot(value);
  if (!root) return std::nullopt;
  return static_cast<char>('0' + root->digit);
}

// "HKCR" ...; empty for any other value.
constexpr std::string_view RootShortName(uint32_t value) {
  const RegistryRoot* root = FindRegistryRoot(value);
  return root ? root->shortName : std::string_view();
}

// "HKEY_CLASSES_ROOT" ...; empty for any other value.
constexpr std::string_view RootLongName(uint32_t value) {
  const RegistryRoot* root = FindRegistryRoot(value);
  return root ? root->longName : std::string_view();
}

// The value of a long root name (any letter case); nullopt for another name.
inline std::optional<uint32_t> RootFromLongName(std::string_view name) {
  for (const RegistryRoot& root : kRegistryRoots) {
    if (EqualsNoCase(root.longName, name)) return root.value;
  }
  return std::nullopt;
}

}  // namespace vyr
