// Reaching exactly one file or folder: by its exact wide name, never through
// a link, and removing it only while it is still the object that was
// examined before. Windows only; the engine and fixer.exe both compile it in.
//
// A path is split where the threat's path begins. The base (a well-known
// folder, or the volume root) is taken as it is: a user's Desktop may be a
// link on purpose (Wine makes it one to the Linux home folder). Every step
// below the base must be a plain entry: an entry that carries
// FILE_ATTRIBUTE_REPARSE_POINT (a junction, a symbolic link, a mount point),
// or whose handle's final path is not the base's final path followed by the
// rest of the path (Wine shows a Unix symbolic link as a plain entry), is a
// link, and nothing is read, copied or removed through it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/file_stamp.h"
#include "common/win/handles.h"

namespace vyr::win {

struct ExactPath {
  std::wstring path;           // drive-absolute, as the system lists its names
  std::size_t baseLength = 0;  // leading characters of `path` that are the base
                               // (without the separator after it); 0 or any
                               // value past the volume root means the volume root
};

// The base of `path` as the longest of `bases` (folder paths, any letter case,
// with or without a trailing separator) that is the path or a folder above it
// on a component boundary; the volume root ("C:\" is 2) when none is.
std::size_t BaseLengthFor(const std::wstring& path, const std::wstring* bases, std::size_t count);

// What one operation (a repair, a retry, a fixer run) has already
// established, so that the entries of one tree are not checked step by step
// again: the final path of each base, and the folders below a base found to
// be plain entries. Every object's own final path is still checked on its
// own handle. Lives for one operation only: what held then may not later.
class ExactContext {
 public:
  struct BaseNames {
    bool opened = false;
    std::wstring final;  // empty when the system gave none
    bool finalUnanswered = false;
    std::wstring objectName;  // NtQueryObject's, asked for when needed
    bool objectNameAsked = false;
  };
  BaseNames* Base(const std::wstring& base);
  bool KnownPlain(const std::wstring& folder) const;
  void AddPlain(const std::wstring& folder);

 private:
  std::map<std::wstring, BaseNames> bases_;  // by the upper-case base
  std::set<std::wstring> plain_;             // upper-case folder paths
};

enum class ObjectState {
  kPresent,     // there, reached without a link below the base
  kAbsent,      // no object of that exact name (or a folder on the way is missing)
  kLink,        // the object, or a folder between the base and it, is a link
  kUnreadable,  // there, but it cannot be opened or examined (in use, no rights ...)
};

struct ExactObject {
  ObjectState state = ObjectState::kAbsent;
  UniqueFile handle;  // open while kPresent, with the access asked for
  FileStamp stamp;    // kPresent: volume, index; size and last write time for a file
  DWORD attributes = 0;
  bool folder = false;
  DWORD error = ERROR_SUCCESS;  // the system's error for kAbsent / kUnreadable
};

// Opens the object at `path` with `access` (FILE_READ_ATTRIBUTES is always
// added) and `share`, without following a link at its end
// (FILE_FLAG_OPEN_REPARSE_POINT, backup semantics so that folders open too),
// and checks the steps below the base. Paths past MAX_PATH are reached
// through the "\\?\" form.
ExactObject OpenExact(const ExactPath& path, DWORD access,
                      DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      ExactContext* context = nullptr);

// The stamp of the object an open handle names (GetFileInformationByHandle);
// size and last write time are left 0 for a folder.
std::optional<FileStamp> StampOf(HANDLE handle, bool* folder = nullptr,
                                 DWORD* attributes = nullptr);

enum class RemovalResult {
  kRemoved,   // it was the object stamped, and it is gone
  kAbsent,    // nothing stands there: nothing to remove
  kChanged,   // another object stands there (re-installed, replaced, rewritten): it stays
  kLink,      // reached through a link, or a link itself: it stays
  kNotEmpty,  // a folder that still holds something: it stays
  kFailed,    // the object stamped, but it cannot be removed now (in use, no rights)
};

// Removes the file at `path` only while it carries `expected` (all four
// fields): the check and the deletion act on one handle, so nothing that
// takes its place in between is removed. The read-only, hidden and archive
// attributes are cleared on that handle first and put back when the
// deletion fails.
RemovalResult RemoveExactFile(const ExactPath& path, const FileStamp& expected,
                              ExactContext* context = nullptr);

// Removes the folder at `path` only while it is the folder `expected` names
// (volume and index, see SameObject) and holds nothing at all. Its read-only
// attribute is cleared first and put back when it stays.
RemovalResult RemoveExactFolder(const ExactPath& path, const FileStamp& expected,
                                ExactContext* context = nullptr);

}  // namespace vyr::win
