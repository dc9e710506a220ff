#include "common/win/view_access.h"

#include <cctype>

#include <algorithm>

#include <shlwapi.h>

#include <vector>

#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "common/win/registry.h"
#include "common/win/registry_link.h"

namespace vyr::win {
namespace {

template <class Fn>
Fn SystemCall(const char* module, const char* name) {
  const HMODULE library = GetModuleHandleA(module);
  if (!library) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

Wow64View FindOwnView() {
#ifdef _WIN64
  return Wow64View::k64;
#else
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  const auto isWow64 = SystemCall<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process");
  BOOL wow64 = FALSE;
  if (isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64) return Wow64View::k32;
  return Wow64View::kNone;
#endif
}

// KEY_NAME_INFORMATION of NtQueryKey.
constexpr int kKeyNameInformation = 3;
using NtQueryKeyFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

// Deletes the key a handle holds, whatever its name leads to by now.
using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);

// What the deletion needs of every key: its subkeys, its link value, and
// the right to delete it.
constexpr REGSAM kTreeAccess = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE;

// Deletes what is below `key` (opened as itself), then `key`. Each subkey is
// opened as itself from its parent's handle and deleted through its own
// handle, so a link is neither entered nor deleted, even one made after any
// check: it stays, and so do the keys above it, which are not empty.
void DeleteOpenTree(HKEY key, REGSAM viewAccess, NtDeleteKeyFn deleteKey, int depth) {
  if (depth > kMaxKeyDepth || OpenedKeyIsLink(key)) return;
  std::vector<std::wstring> children;
  {
    // Listed before any goes: a deletion while listing shifts the indexes.
    WideSubkeyList subkeys(key);
    std::wstring name;
    for (LONG result; (result = subkeys.Next(name)) != ERROR_NO_MORE_ITEMS;) {
      if (result == ERROR_SUCCESS && !name.empty()) children.push_back(name);
    }
  }
  for (const std::wstring& child : children) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, child.c_str(), REG_OPTION_OPEN_LINK, kTreeAccess | viewAccess,
                      &opened) != ERROR_SUCCESS) {
      continue;  // left, and with it the key above
    }
    const UniqueKey sub(opened);
    DeleteOpenTree(sub.get(), viewAccess, deleteKey, depth + 1);
  }
  deleteKey(key);  // refused while anything is left below
}

}  // namespace

Wow64View OwnView() {
  static const Wow64View view = FindOwnView();
  return view;
}

REGSAM ViewAccess(Wow64View view) {
  // The process's own view needs no flag, and under Wine a flagged open
  // costs several more calls into the server.
  if (view == OwnView()) return 0;
  switch (view) {
    case Wow64View::k32:
      return KEY_WOW64_32KEY;
    case Wow64View::k64:
      return KEY_WOW64_64KEY;
    case Wow64View::kNone:
      break;
  }
  return 0;
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The components of a key path; empty ones (doubled, leading or trailing
// backslashes) are passed over, as the registry does.
std::vector<std::string_view> Components(std::string_view path, std::size_t most) {
  std::vector<std::string_view> parts;
  while (!path.empty() && parts.size() < most) {
    const std::size_t cut = path.find('\\');
    const std::string_view part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

bool UserSoftwareOutsideClasses(HKEY root, std::string_view subKey) {
  std::vector<std::string_view> parts = Components(subKey, 3);
  if (root == HKEY_USERS) {
    constexpr std::string_view kClassesHive = "_Classes";
    if (parts.empty() ||
        (parts[0].size() >= kClassesHive.size() &&
         SameName(parts[0].substr(parts[0].size() - kClassesHive.size()), kClassesHive))) {
      return false;
    }
    parts.erase(parts.begin());
  } else if (root != HKEY_CURRENT_USER) {
    return false;
  }
  return !parts.empty() && SameName(parts[0], "Software") &&
         (parts.size() < 2 || !SameName(parts[1], "Classes"));
}

}  // namespace

REGSAM ViewAccess(Wow64View view, HKEY root, std::string_view subKey) {
  if (view != Wow64View::kNone || OwnView() != Wow64View::k32) return ViewAccess(view);
  return UserSoftwareOutsideClasses(root, subKey) ? KEY_WOW64_64KEY : 0;
}

LONG OpenKeyInView(HKEY root, std::string_view subKey, REGSAM access, Wow64View view,
                   ViewedKey& key) {
  key.key.reset();
  key.merged.reset();
  const REGSAM viewAccess = ViewAccess(view, root, subKey);
  // Unflagged opens of HKCR keep no handle; the process's own view stays
  // HKCR's as the system gives it.
  if (root != HKEY_CLASSES_ROOT || viewAccess == 0) {
    return OpenKey(root, subKey, access | viewAccess, key.key);
  }
  while (!subKey.empty() && subKey.front() == '\\') subKey.remove_prefix(1);
  std::string branch = "Software\\Classes";
  if (!subKey.empty()) {
    branch += '\\';
    branch += subKey;
  }
  UniqueKey user;
  const LONG userResult = OpenKey(HKEY_CURRENT_USER, branch, access | viewAccess, user);
  // A user's key that is there but cannot be opened is HKCR's answer too.
  if (userResult != ERROR_SUCCESS && userResult != ERROR_FILE_NOT_FOUND) return userResult;
  UniqueKey machine;
  const LONG machineResult = OpenKey(HKEY_LOCAL_MACHINE, branch, access | viewAccess, machine);
  if (!user) {
    key.key = std::move(machine);
    return machineResult;
  }
  key.key = std::move(user);
  key.merged = std::move(machine);
  return ERROR_SUCCESS;
}

std::optional<std::wstring> KeyObjectName(HKEY key) {
  static const auto query = SystemCall<NtQueryKeyFn>("ntdll.dll", "NtQueryKey");
  if (!query || !key) return std::nullopt;
  std::vector<ULONG> buffer(256);  // ULONG-aligned: the name length comes first
  for (int round = 0; round < 4; ++round) {
    ULONG needed = 0;
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG));
    const LONG status = query(key, kKeyNameInformation, buffer.data(), size, &needed);
    if (status >= 0) {
      const ULONG bytes = buffer[0];
      if (bytes > size - sizeof(ULONG)) return std::nullopt;
      return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + 1),
                          bytes / sizeof(wchar_t));
    }
    if (needed <= size) return std::nullopt;
    buffer.resize(needed / sizeof(ULONG) + 1);
  }
  return std::nullopt;
}

void DeleteKeyTree(HKEY root, const std::string& keyPath, Wow64View view) {
  // On a path naming the root itself the deletion would empty the whole root.
  if (!NamesSubkey(keyPath)) return;
  static const auto deleteKey = SystemCall<NtDeleteKeyFn>("ntdll.dll", "NtDeleteKey");
  // Windows 9x has neither links nor views; the shell deletes the tree there.
  // Elsewhere the shell's deletion would follow a link inside the tree.
  if (!deleteKey) {
    SHDeleteKeyA(root, keyPath.c_str());
    return;
  }
  const REGSAM viewAccess = ViewAccess(view, root, keyPath);
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, keyPath.c_str(), REG_OPTION_OPEN_LINK, kTreeAccess | viewAccess,
                    &opened) != ERROR_SUCCESS) {
    return;
  }
  const UniqueKey key(opened);
  DeleteOpenTree(key.get(), viewAccess, deleteKey, 0);
}

void DeleteKeyValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                    Wow64View view) {
  // NULL names the default value.
  const char* name = valueName.empty() ? nullptr : valueName.c_str();
  const REGSAM viewAccess = ViewAccess(view, root, keyPath);
  if (viewAccess == 0) {
    SHDeleteValueA(root, keyPath.c_str(), name);
    return;
  }
  UniqueKey key;
  if (OpenKey(root, keyPath, KEY_SET_VALUE | viewAccess, key) == ERROR_SUCCESS) {
    RegDeleteValueA(key.get(), name);
  }
}

}  // namespace vyr::win
