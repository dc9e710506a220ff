// Listing a folder: the entries a search pattern finds, "." and ".." left
// out. Windows only; the engine, fixer.exe and the tools share it.
#pragma once

#include <windows.h>

#include <string>

#include "common/win/handles.h"

namespace vyr::win {

template <class Char>
struct FindData;
template <>
struct FindData<char> {
  using Type = WIN32_FIND_DATAA;
};
template <>
struct FindData<wchar_t> {
  using Type = WIN32_FIND_DATAW;
};

// for (FolderListing list(folder + "\\*"); list.Next(entry);) ...
// After the last entry, Complete() tells whether the listing reached its end
// (or found nothing) rather than failing on the way.
template <class Char>
class BasicFolderListing {
 public:
  using Entry = typename FindData<Char>::Type;

  explicit BasicFolderListing(const std::basic_string<Char>& pattern);

  // The next entry; false at the end or when the listing failed.
  bool Next(Entry& entry);

  // The error that ended the listing: ERROR_NO_MORE_FILES at its end,
  // ERROR_FILE_NOT_FOUND when the pattern found nothing, another code when
  // the folder could not be listed (to the end).
  DWORD Error() const { return error_; }
  bool Complete() const { return error_ == ERROR_NO_MORE_FILES || error_ == ERROR_FILE_NOT_FOUND; }

 private:
  UniqueFind find_;
  Entry first_{};
  bool firstPending_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

using FolderListing = BasicFolderListing<char>;
using WideFolderListing = BasicFolderListing<wchar_t>;

// True for an entry that is a folder.
inline bool IsFolder(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
inline bool IsFolder(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace vyr::win
