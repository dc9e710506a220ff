/*
 * Keeps the ignore list in memory and moves it from and to its file. Load reads the bytes through
 * ReadIgnoreFile, which has ParseIgnoreList turn them into entries; Save formats the entries,
 * writes them to a temporary file and renames that. Add and Remove change memory only, so a change
 * lasts only after a Save. Failures are told in two ways: reading throws HostError except for a
 * missing file, while saving returns false and leaves the cause in the thread's last error.
 */
#include "tools/host/ignore_list.h"

#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <algorithm>

#include "common/win/handles.h"
#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"

namespace vyr::host {

namespace {

constexpr char kFolderName[] = "Vyr";
constexpr char kFileName[] = "ignore-list.txt";

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder and every missing parent; true when it is there after.
bool MakeFolders(const std::string& folder) {
  // The recursion ends at the first folder that exists. An empty name comes from a path such as
  // "\list.txt", whose folder is the root.
  if (folder.empty() || IsFolder(folder)) return true;
  const std::size_t slash = folder.find_last_of("\\/");
  // Stop at a drive ("C:") or a share root: those are there or not at all.
  if (slash != std::string::npos && slash > 0 && folder[slash - 1] != ':' &&
      folder[slash - 1] != '\\' && folder[slash - 1] != '/') {
    // For "C:\a\b" this first makes "C:\a", whose own parent is the drive, and then "b" is made
    // below.
    if (!MakeFolders(folder.substr(0, slash))) return false;
  }
  // Another process may have made the folder since the check above, which is no failure.
  return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteWhole(HANDLE file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // Chunks of at most 1 MiB keep the length within a DWORD whatever the size of the text.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    DWORD written = 0;
    // A write that succeeds with no bytes would otherwise repeat forever.
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::string IgnoreList::DefaultPath() {
  // SHGetFolderPathA takes no buffer size and expects room for MAX_PATH characters.
  std::string folder(MAX_PATH, '\0');
  if (SUCCEEDED(
          SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder.data()))) {
    folder.resize(folder.find('\0'));
  } else {
    // The first call returns the size with the terminating null, the second the length without it,
    // so got < n means success. An unset variable gives n = 0 and an empty folder.
    const DWORD n = GetEnvironmentVariableA("APPDATA", nullptr, 0);
    folder.assign(n, '\0');
    const DWORD got = n ? GetEnvironmentVariableA("APPDATA", folder.data(), n) : 0;
    folder.resize(got < n ? got : 0);
  }
  if (folder.empty()) return {};
  if (folder.back() != '\\') folder += '\\';
  return folder + kFolderName + "\\" + kFileName;
}

IgnoreLoad ReadIgnoreFile(const std::string& path) {
  // The share flags let the list be read while another program holds it open for writing.
  win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // The first code means that the file is missing, the second that a folder on the way to it is.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      IgnoreLoad load;
      load.fileMissing = true;
      return load;
    }
    throw HostError("cannot read the ignore list \"" + path + "\": " + SystemMessage(error));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    throw HostError("cannot read the ignore list \"" + path +
                    "\": " + SystemMessage(GetLastError()));
  }
  // A list is a few lines per ignored finding; refuse what cannot be one
  // rather than reserve memory for it.
  constexpr LONGLONG kLargest = 64ll << 20;
  if (size.QuadPart > kLargest) {
    throw HostError("the ignore list \"" + path + "\" is too large to be one (" +
                    std::to_string(size.QuadPart) + " bytes)");
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      throw HostError("cannot read the ignore list \"" + path +
                      "\": " + SystemMessage(GetLastError()));
    }
    if (got == 0) break;
    text.append(buffer, got);
    // Checked again because the file can grow after its size was asked for. The text passes the
    // limit of 67108864 bytes by one buffer at most before this throws.
    if (text.size() > static_cast<std::size_t>(kLargest)) {
      throw HostError("the ignore list \"" + path + "\" is too large to be one");
    }
  }
  return ParseIgnoreList(text);
}

IgnoreList IgnoreList::Load(const std::string& path, std::vector<std::string>* problems) {
  IgnoreLoad load = ReadIgnoreFile(path);
  // Replaces what the caller's vector held, so it is empty after a load without problems.
  if (problems) *problems = std::move(load.problems);
  IgnoreList list;
  list.entries_ = std::move(load.entries);
  list.fileMissing_ = load.fileMissing;
  return list;
}

bool IgnoreList::Save(const std::string& path) const {
  // A path without a slash lies in the current folder, so there is nothing to create.
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) return false;
  const std::string temporary = path + ".tmp";
  {
    // CREATE_ALWAYS empties a leftover temporary file, and share mode 0 makes a second save at the
    // same time fail instead of mixing its bytes in. The inner scope closes the handle, without
    // which the rename below would fail.
    win::UniqueFile file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // The flush puts the data on disk before the rename, so the new name does not come to stand
    // for unwritten content.
    if (!WriteWhole(file.get(), FormatIgnoreList(entries_)) || !FlushFileBuffers(file.get())) {
      // Kept because closing and deleting can change the last error that the caller reads. The
      // close must come first, as the open handle does not share deletion.
      const DWORD error = GetLastError();
      file.reset();
      DeleteFileA(temporary.c_str());
      SetLastError(error);
      return false;
    }
  }
  // Both names are in one folder and so on one volume, which makes this a rename and not a copy.
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    SetLastError(error);
    return false;
  }
  return true;
}

bool IgnoreList::Ignores(const FindingCopy& finding) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const IgnoreEntry& e) { return IgnoreEntryMatches(e, finding); });
}

void IgnoreList::Add(const FindingCopy& finding) {
  IgnoreEntry entry = IgnoreEntryFor(finding);
  // An entry with no line form would vanish at the next save.
  if (!IgnoreEntryWritable(entry)) return;
  // Evidence in another order counts as the same entry, so adding a finding twice keeps one.
  if (std::any_of(entries_.begin(), entries_.end(),
                  [&](const IgnoreEntry& e) { return SameIgnoreEntry(e, entry); })) {
    return;
  }
  entries_.push_back(std::move(entry));
}

bool IgnoreList::Remove(std::size_t index) {
  if (index >= entries_.size()) return false;
  // Later entries move down by one, so an index taken from entries() before this call may now name
  // another entry.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace vyr::host
