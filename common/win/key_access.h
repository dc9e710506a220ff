// Replacing a registry key's access list so that a locked key can be deleted,
// and putting the previous list back. Windows only; the engine and fixer both
// compile it in.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/object_view.h"

namespace vyr {

// Gives the INTERACTIVE group (S-1-5-4) KEY_ALL_ACCESS as the key's only
// access entry. True when the key could be opened for changing its access
// list and the identifier could be built, false otherwise; callers need not look at it.
//
// `previous` receives the key's former access list (a self-relative security
// descriptor holding its DACL) exactly when the list was replaced, and is
// empty otherwise. A list that cannot be read first is not replaced, since it
// could not be put back. The root key itself (an empty path, or one made of
// backslashes only) is never changed.
bool GrantKeyFullAccess(HKEY root, std::string_view keyPath, Wow64View view,
                        std::vector<BYTE>& previous);

// Writes `previous` back as the key's access list. False when there is
// nothing to put back, the key is gone, or the write fails.
bool PutBackKeyAccess(HKEY root, std::string_view keyPath, Wow64View view,
                      const std::vector<BYTE>& previous);

// GrantKeyFullAccess for the lifetime of the object, the previous list put
// back when it ends (when the key still exists), so that no key that survives
// an operation keeps the one-entry list.
class ScopedKeyFullAccess {
 public:
  ScopedKeyFullAccess(HKEY root, std::string_view keyPath, Wow64View view);
  ~ScopedKeyFullAccess();

  ScopedKeyFullAccess(const ScopedKeyFullAccess&) = delete;
  ScopedKeyFullAccess& operator=(const ScopedKeyFullAccess&) = delete;

  // True when the access list was replaced and will be put back.
  bool Replaced() const { return !previous_.empty(); }

 private:
  HKEY root_;
  std::string keyPath_;
  Wow64View view_;
  std::vector<BYTE> previous_;
};

// True when `keyPath` names a key below its root: a path with at least one
// character other than a backslash. Key-wide operations refuse anything else,
// since on an empty path they would act on the whole root.
bool NamesSubkey(std::string_view keyPath);

}  // namespace vyr
