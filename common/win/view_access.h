// Where the process stands among the two views of 64-bit Windows, and the
// registry calls that act in one view. Windows only; the engine, fixer.exe
// and the tools compile it in. The calls that older systems lack are looked
// up at run time, so that the programs still load on 32-bit Windows.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/object_view.h"
#include "common/win/handles.h"

namespace vyr::win {

// The view the process sees without asking: k64 for a 64-bit build, k32 for
// a 32-bit process under WOW64, kNone on 32-bit Windows.
Wow64View OwnView();

// True where there are two views: a 64-bit build, or a 32-bit process under
// WOW64.
inline bool HasTwoViews() {
  return OwnView() != Wow64View::kNone;
}

// The access flag that opens a key in `view`: KEY_WOW64_32KEY or
// KEY_WOW64_64KEY for the view that is not the process's own, nothing for
// its own view and for kNone.
REGSAM ViewAccess(Wow64View view);

// The flag for root\subKey in `view`. The same as ViewAccess, but for a
// place both views share (kNone) in a 32-bit process under WOW64 that is a
// user's Software key outside its Classes (HKCU\Software\... or
// HKU\{user}\Software\...): KEY_WOW64_64KEY. Windows shares those keys, so that is the
// same key there; Wine redirects them into Software\Wow6432Node once that
// exists, and the flag reaches the key where Windows keeps it.
REGSAM ViewAccess(Wow64View view, HKEY root, std::string_view subKey);

// A key opened in a view by OpenKeyInView.
struct ViewedKey {
  UniqueKey key;     // the key: whether it exists, and its values
  UniqueKey merged;  // the machine's class key behind a user's, or none
  HKEY get() const { return key.get(); }
  explicit operator bool() const { return static_cast<bool>(key); }
};

// Opens root\subKey with `access` in `view` (kNone: no flag), with the
// system's result. A key of HKEY_CLASSES_ROOT in the view that needs a flag
// is opened through the two branches HKCR merges, HKCU\Software\Classes and
// HKLM\Software\Classes, in that view: Wine 8 keeps a handle of every
// flagged open of HKCR. The answers are HKCR's: the key exists when either
// branch holds it; `key` is the user's key where it exists (its values are
// the merged key's), else the machine's; `merged` is then the machine's key
// too, whose subkeys the merged key lists with the user's (SubkeyList).
LONG OpenKeyInView(HKEY root, std::string_view subKey, REGSAM access, Wow64View view,
                   ViewedKey& key);

// The name under which the registry stores an open key
// ("\REGISTRY\MACHINE\SOFTWARE\Wow6432Node\X"): the same for the two views
// exactly when they share the key. nullopt when the system does not say.
std::optional<std::wstring> KeyObjectName(HKEY key);

// Deletes root\keyPath with everything below it, in `view` (kNone: no flag).
// Every key is opened as itself and deleted through its own handle: a link
// in the tree, or as keyPath itself, is neither followed nor deleted, and the
// keys above it stay. Without NtDeleteKey (Windows 9x) it is the shell's
// deletion. Does nothing for a path that names the root itself.
void DeleteKeyTree(HKEY root, const std::string& keyPath, Wow64View view);

// Deletes one value of root\keyPath (the default value for an empty name) in
// `view`.
void DeleteKeyValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                    Wow64View view);

}  // namespace vyr::win
