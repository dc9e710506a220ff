/*
 * Lists the entries matching a pattern through one template over overloaded narrow and wide calls.
 * Opening the search already yields an entry, so the constructor holds it until Next hands it out.
 */
#include "common/win/folder.h"

#include <string_view>

namespace vyr::win {

namespace {

HANDLE FindFirst(const std::string& pattern, WIN32_FIND_DATAA& entry) {
  return FindFirstFileA(pattern.c_str(), &entry);
}
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
  return FindFirstFileW(pattern.c_str(), &entry);
}
BOOL FindNext(HANDLE find, WIN32_FIND_DATAA& entry) {
  return FindNextFileA(find, &entry);
}
BOOL FindNext(HANDLE find, WIN32_FIND_DATAW& entry) {
  return FindNextFileW(find, &entry);
}

template <class Char>
bool IsDotEntry(const Char* name) {
  const std::basic_string_view<Char> text(name);
  // Matches "." and "..", but not "...".
  return text.size() <= 2 && !text.empty() && text.find_first_not_of(Char('.')) == text.npos;
}

}  // namespace

template <class Char>
BasicFolderListing<Char>::BasicFolderListing(const std::basic_string<Char>& pattern) {
  // c_str() would end at an inner NUL and search for a shorter pattern.
  if (pattern.find(Char(0)) != std::basic_string<Char>::npos) {
    error_ = ERROR_INVALID_NAME;
    return;
  }
  find_.reset(FindFirst(pattern, first_));
  if (!find_) {
    error_ = GetLastError();
    return;
  }
  firstPending_ = true;
}

template <class Char>
bool BasicFolderListing<Char>::Next(Entry& entry) {
  while (find_) {
    if (firstPending_) {
      firstPending_ = false;
      entry = first_;
    } else if (!FindNext(find_.get(), entry)) {
      // Read before the handle is closed, which could change it; a normal end gives
      // ERROR_NO_MORE_FILES.
      error_ = GetLastError();
      find_.reset();
      return false;
    }
    if (!IsDotEntry(entry.cFileName)) return true;
  }
  return false;
}

template class BasicFolderListing<char>;
template class BasicFolderListing<wchar_t>;

}  // namespace vyr::win
