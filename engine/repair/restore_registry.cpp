// Putting one registry key or value back with the engine's own calls: the
// names exactly as the registry file holds them, in the view of that file,
// and never over a value that is there now.

#include <optional>
#include <string>
#include <vector>

#include "common/protected_table.h"
#include "common/win/code_page.h"
#include "common/win/handles.h"
#include "common/win/registry.h"
#include "common/win/registry_link.h"
#include "common/win/view_access.h"
#include "engine/platform/platform.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/restore.h"
#include "engine/system/split_places.h"

namespace vyr {

namespace {

using win::UniqueKey;

// Registry64.reg holds the 64-bit view; Registry.reg the 32-bit view, the
// places both views share, and everything of a system with one view. A
// shared place is written as the repair read it: in no view of its own.
std::optional<Wow64View> ViewOf(std::size_t file, uint32_t root, std::string_view keyPath) {
  if (!win::HasTwoViews()) {
    if (file == 1) return std::nullopt;
    return Wow64View::kNone;
  }
  if (file == 1) return Wow64View::k64;
  return KeyMayDiffer(root, keyPath) ? Wow64View::k32 : Wow64View::kNone;
}

bool IsStringType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The bytes the registry is to hold: UTF-16 for every string, as it stores
// them.
std::vector<BYTE> DataOf(const regfile::Value& value, bool ansi) {
  std::string bytes;
  if (value.quoted) {
    bytes = regfile::Utf16OfUtf8(value.data);
    bytes.append(2, '\0');
  } else if (ansi && IsStringType(value.type)) {
    const std::wstring wide = win::Widen(value.data);
    bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
  } else {
    bytes = value.data;
  }
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

}  // namespace

Placed PlaceRegistry(const restore::RegistryStep& step, bool ansi) {
  const std::optional<Wow64View> view = ViewOf(step.file, step.root, step.keyPath);
  if (!view) return Placed::kFailed;
  const HKEY root = win::RootKey(step.root);
  const std::wstring path = WideOfUtf8(step.keyPath);
  // A link on the way would put the key or value under another key.
  const std::string ansiPath = win::Narrow(path);
  if (win::Widen(ansiPath) == path && win::KeyPathHasLink(root, ansiPath, *view)) {
    return Placed::kLink;
  }
  const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE | win::ViewAccess(*view, root, ansiPath);
  UniqueKey key;
  LONG opened = win::OpenKey(root, std::wstring_view(path), access, key);
  if (opened == ERROR_FILE_NOT_FOUND && !IsProtectedKey(step.root, step.keyPath)) {
    HKEY created = nullptr;
    opened = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                             nullptr, &created, nullptr);
    if (opened == ERROR_SUCCESS) key.reset(created);
  }
  if (opened != ERROR_SUCCESS) return Placed::kFailed;
  if (!step.value) return Placed::kPut;

  const regfile::Value& value = *step.value;
  const std::wstring name = value.isDefault ? std::wstring() : WideOfUtf8(value.name);
  const std::vector<BYTE> data = DataOf(value, ansi);
  win::WideValue now;
  const LONG read = win::ReadValue(key.get(), std::wstring_view(name), now);
  if (read == ERROR_SUCCESS) {
    return now.type == value.type && now.data == data ? Placed::kPut : Placed::kKept;
  }
  if (read != ERROR_FILE_NOT_FOUND) return Placed::kFailed;
  const LONG set = RegSetValueExW(key.get(), name.c_str(), 0, value.type, data.data(),
                                  static_cast<DWORD>(data.size()));
  return set == ERROR_SUCCESS ? Placed::kPut : Placed::kFailed;
}

}  // namespace vyr
