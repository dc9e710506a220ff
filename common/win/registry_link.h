// Registry symbolic links on the way to a key the repair is about to change,
// and in the tree of a key it is about to delete.
// Windows only; the engine and fixer.exe both compile it in.
//
// A key created with REG_OPTION_CREATE_LINK carries a "SymbolicLinkValue" of
// type REG_LINK naming another key, and every open that passes through it
// lands in that other key. A deletion of a tree or a value reached through
// such a link destroys the other key's content. The system keeps links of
// its own among the standard keys (HKLM\SYSTEM\CurrentControlSet on Windows,
// Software\Wow6432Node\Classes in Wine); those are legitimate, so only links
// below the deepest standard key above the item count.
#pragma once

#include <windows.h>

#include <string>

#include "common/object_view.h"

namespace vyr::win {

// True when root\keyPath in `view`, or any key between it and the deepest
// standard key above it (IsProtectedKey of common/protected_table.h; the root
// itself when there is none), is a registry symbolic link. A path that is
// itself a standard key has nothing of the threat's to check and gives false.
//
// Also true when that cannot be shown otherwise: a key on the way that is
// there but can be opened neither for reading its values nor for reading its
// name, a path holding a NUL or not convertible from the code page, and a
// root other than the five predefined ones.
//
// A missing key (or a missing key on the way) is not a link: false. The
// caller then goes on as for any absent object, whose removal finds nothing.
// A link may be made there at any moment after this call, so a caller must
// ask again right before it acts, never keep the answer.
bool KeyPathHasLink(HKEY root, const std::string& keyPath, Wow64View view);

// True when root\keyPath in `view` or any key below it, at any depth, is a
// registry symbolic link: a deletion of the tree that opened its keys the
// usual way would go on in the key a link names. Every key is opened as
// itself (REG_OPTION_OPEN_LINK) from its parent's handle, so the walk never
// enters a link. The path to root\keyPath is KeyPathHasLink's part.
//
// Also true when that cannot be shown otherwise: root\keyPath there but not
// to be listed (a deletion opens up its access list first: ask after that),
// a key below that is there but whose link value cannot be read and whose
// name does not tell either, a name that cannot be read, a tree deeper than
// kMaxKeyDepth, a path naming the root itself (the roots hold the system's
// own links), and the path and root cases of KeyPathHasLink. A plain key
// below that cannot be listed ends its branch: a deletion cannot list it
// either, so it never reaches below.
//
// A missing key gives false. As for KeyPathHasLink, the answer holds only
// for the moment it was given.
bool KeyTreeHoldsLink(HKEY root, const std::string& keyPath, Wow64View view);

// True when `key`, opened as itself (REG_OPTION_OPEN_LINK) with
// KEY_QUERY_VALUE, is a link, or its link value cannot be read. For the tree
// walks that hold a key's handle already.
bool OpenedKeyIsLink(HKEY key);

// The registry nests keys at most 512 levels deep. Without links a tree has
// no loop, so a walk stops by itself; one that gets deeper is meeting a tree
// made deeper while it walks, and gives up.
inline constexpr int kMaxKeyDepth = 512;

}  // namespace vyr::win
