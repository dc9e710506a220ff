#include "common/win/registry_link.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "common/win/code_page.h"
#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"

namespace vyr::win {
namespace {

constexpr wchar_t kLinkValueName[] = L"SymbolicLinkValue";

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

// Opens root\path; with `asLink` a link as the last component is opened
// itself instead of the key it names (links higher up are followed).
LONG Open(HKEY root, const std::wstring& path, bool asLink, REGSAM access, UniqueKey& key) {
  key.reset();
  HKEY opened = nullptr;
  const LONG result =
      RegOpenKeyExW(root, path.c_str(), asLink ? REG_OPTION_OPEN_LINK : 0, access, &opened);
  if (result == ERROR_SUCCESS) key.reset(opened);
  return result;
}

enum class Step { kPlain, kLink, kMissing, kUnknown };

// For a key whose values cannot be read (a threat can lock its link with an
// empty access list; the owner still gets READ_CONTROL): a link opened as
// itself bears its own name, and opened through, the name of its target.
Step StepByName(HKEY root, const std::wstring& path, REGSAM viewAccess) {
  UniqueKey itself;
  const LONG opened = Open(root, path, true, READ_CONTROL | viewAccess, itself);
  if (IsAbsent(opened)) return Step::kMissing;
  if (opened != ERROR_SUCCESS) return Step::kUnknown;
  UniqueKey through;
  const LONG followed = Open(root, path, false, READ_CONTROL | viewAccess, through);
  // There as itself, yet nothing behind it: a link whose target is gone.
  if (IsAbsent(followed)) return Step::kLink;
  if (followed != ERROR_SUCCESS) return Step::kUnknown;
  const std::optional<std::wstring> own = KeyObjectName(itself.get());
  const std::optional<std::wstring> reached = KeyObjectName(through.get());
  if (!own || !reached) return Step::kUnknown;
  return *own == *reached ? Step::kPlain : Step::kLink;
}

// A key opened as itself with KEY_QUERY_VALUE, by its link value.
Step StepOfOpenKey(HKEY key) {
  DWORD type = REG_NONE;
  const LONG queried = RegQueryValueExW(key, kLinkValueName, nullptr, &type, nullptr, nullptr);
  if (IsAbsent(queried)) return Step::kPlain;
  if (queried != ERROR_SUCCESS && queried != ERROR_MORE_DATA) return Step::kUnknown;
  return type == REG_LINK ? Step::kLink : Step::kPlain;
}

// The last component of root\path, in the view that `viewAccess` opens.
Step CheckStep(HKEY root, const std::wstring& path, REGSAM viewAccess) {
  UniqueKey key;
  const LONG opened = Open(root, path, true, KEY_QUERY_VALUE | viewAccess, key);
  if (IsAbsent(opened)) return Step::kMissing;
  // Windows 9x has stubs for the wide registry calls, and no links either.
  if (opened == ERROR_CALL_NOT_IMPLEMENTED) return Step::kPlain;
  if (opened != ERROR_SUCCESS) return StepByName(root, path, viewAccess);
  return StepOfOpenKey(key.get());
}

constexpr REGSAM kListAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// True when a key below `key` (opened as itself) is a link or cannot be
// told apart from one. `depth` counts the levels below the walk's top.
bool SubtreeHoldsLink(HKEY key, REGSAM viewAccess, int depth) {
  if (depth > kMaxKeyDepth) return true;
  WideSubkeyList subkeys(key);
  std::wstring name;
  for (LONG listed; (listed = subkeys.Next(name)) != ERROR_NO_MORE_ITEMS;) {
    if (listed != ERROR_SUCCESS || name.empty()) return true;
    UniqueKey child;
    const LONG opened = Open(key, name, true, kListAccess | viewAccess, child);
    if (IsAbsent(opened)) continue;  // gone since it was listed
    if (opened != ERROR_SUCCESS) {
      // Nobody who cannot list it reaches below it; only what it is counts.
      const Step step = StepByName(key, name, viewAccess);
      if (step == Step::kLink || step == Step::kUnknown) return true;
      continue;
    }
    if (StepOfOpenKey(child.get()) != Step::kPlain) return true;
    if (SubtreeHoldsLink(child.get(), viewAccess, depth + 1)) return true;
  }
  return false;
}

// The non-empty components of a path, as IsProtectedKey reads it.
std::vector<std::string> Components(const std::string& keyPath) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= keyPath.size()) {
    const std::size_t end = std::min(keyPath.find('\\', start), keyPath.size());
    if (end > start) parts.push_back(keyPath.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool KeyPathHasLink(HKEY root, const std::string& keyPath, Wow64View view) {
  // Predefined handles are sign-extended 32-bit values in a 64-bit build.
  const auto rootValue = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
  if (!IsPredefinedRoot(rootValue)) return true;
  // A NUL would make the system open a shorter path than the one checked.
  if (keyPath.find('\0') != std::string::npos) return true;

  const std::vector<std::string> parts = Components(keyPath);
  std::vector<std::string> prefixes;  // prefixes[i]: the first i + 1 components
  for (const std::string& part : parts) {
    prefixes.push_back(prefixes.empty() ? part : prefixes.back() + "\\" + part);
  }
  // Links among the standard keys are the system's own.
  std::size_t first = parts.size();
  while (first > 0 && !IsProtectedKey(rootValue, prefixes[first - 1])) --first;

  const REGSAM viewAccess = ViewAccess(view, root, keyPath);
  for (std::size_t i = first; i < parts.size(); ++i) {
    const std::wstring path = Widen(prefixes[i]);
    if (path.empty()) return true;
    switch (CheckStep(root, path, viewAccess)) {
      case Step::kPlain:
        continue;
      case Step::kMissing:
        return false;  // nothing below a missing key exists either
      case Step::kLink:
      case Step::kUnknown:
        return true;
    }
  }
  return false;
}

bool KeyTreeHoldsLink(HKEY root, const std::string& keyPath, Wow64View view) {
  const auto rootValue = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
  if (!IsPredefinedRoot(rootValue)) return true;
  if (keyPath.find('\0') != std::string::npos) return true;
  if (!NamesSubkey(keyPath)) return true;
  const std::wstring path = Widen(keyPath);
  if (path.empty()) return true;

  const REGSAM viewAccess = ViewAccess(view, root, keyPath);
  UniqueKey key;
  const LONG opened = Open(root, path, true, kListAccess | viewAccess, key);
  if (IsAbsent(opened)) return false;
  if (opened == ERROR_CALL_NOT_IMPLEMENTED) return false;  // Windows 9x: no links
  if (opened != ERROR_SUCCESS) return true;
  if (StepOfOpenKey(key.get()) != Step::kPlain) return true;
  return SubtreeHoldsLink(key.get(), viewAccess, 1);
}

bool OpenedKeyIsLink(HKEY key) {
  return StepOfOpenKey(key) != Step::kPlain;
}

}  // namespace vyr::win
