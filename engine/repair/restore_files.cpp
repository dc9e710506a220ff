// Putting one file copy back: written beside its place under a temporary
// name, then moved there only if nothing stands there, so that a kill leaves
// the place as it was or the file complete, and nothing the user has there
// now is ever replaced.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/win/exact_object.h"
#include "common/win/handles.h"
#include "engine/platform/platform.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/restore.h"

namespace vyr {

namespace {

using win::UniqueFile;

constexpr std::wstring_view kTempSuffix = L".vyr-restore";
constexpr std::size_t kMaxComponent = 255;
constexpr int kMaxBesideNumber = 99;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::size_t NameStart(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? 0 : slash + 1;
}

// FNV-1a over the name's UTF-16 units: a short, stable stand-in for a name.
std::wstring HashName(std::wstring_view name) {
  uint64_t hash = 1469598103934665603ull;
  for (const wchar_t c : name) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out;
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(hash >> shift) & 0xF];
  return out;
}

DWORD AttributesOf(const std::wstring& path) {
  return GetFileAttributesW(LongPathForm(path).c_str());
}

bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every folder level up to the file's own that is missing, from the deepest
// one there is.
bool MakeFoldersUpTo(const std::wstring& target) {
  const std::wstring parent = target.substr(0, target.find_last_of(L'\\'));
  std::size_t there = parent.size();
  while (there > 2 && AttributesOf(parent.substr(0, there)) == INVALID_FILE_ATTRIBUTES) {
    there = parent.find_last_of(L'\\', there - 1);
  }
  for (std::size_t at = parent.find(L'\\', there + 1);; at = parent.find(L'\\', at + 1)) {
    CreateDirectoryW(LongPathForm(parent.substr(0, at)).c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
  return IsFolder(AttributesOf(parent));
}

// A link between the well-known folder (or volume root) the path begins in
// and the file's folder would put the copy somewhere else. Asked of the
// deepest folder on the way that exists, before any is made: the folders
// the restore makes below it are plain ones. `folderThere` says whether
// the file's own folder exists.
bool LinkOnTheWay(const std::wstring& target, const PathBases& bases, win::ExactContext& checks,
                  bool& folderThere) {
  std::wstring folder = target.substr(0, target.find_last_of(L'\\'));
  folderThere = true;
  for (;;) {
    if (folder.size() <= 2) return false;  // the drive root itself
    const win::ExactObject object = win::OpenExact(
        bases.OfWide(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &checks);
    if (object.state != win::ObjectState::kAbsent) return object.state == win::ObjectState::kLink;
    folderThere = false;
    folder.resize(folder.find_last_of(L'\\'));
  }
}

// Writes the entry to `temp`, a new file, through its own handle.
bool WriteTemp(zip::ZipReader& reader, std::size_t entry, const std::wstring& temp) {
  const std::wstring longTemp = LongPathForm(temp);
  const auto create = [&] {
    return UniqueFile(CreateFileW(longTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  UniqueFile file = create();
  // A killed restore's leftover of this very name is ours to replace (a
  // plain file only: a link or a folder of that name is not).
  if (!file && GetLastError() == ERROR_FILE_EXISTS && IsPlainFile(AttributesOf(temp))) {
    SetFileAttributesW(longTemp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(longTemp.c_str());
    file = create();
  }
  if (!file) return false;
  const zip::ZipReader::Writer writer = [&](const char* data, std::size_t size) {
    while (size > 0) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(file.get(), data, piece, &written, nullptr) || written != piece) {
        return false;
      }
      data += piece;
      size -= piece;
    }
    return true;
  };
  const bool ok = reader.ExtractTo(entry, writer).ok();
  file.reset();
  if (!ok) DeleteFileW(longTemp.c_str());
  return ok;
}

// True when the plain file at `path` holds exactly the bytes of `copy`.
bool SameContent(const std::wstring& path, const std::wstring& copy) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueFile a(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  UniqueFile b(CreateFileW(LongPathForm(copy).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           0, nullptr));
  if (!a || !b) return false;
  LARGE_INTEGER sizeA{}, sizeB{};
  if (!GetFileSizeEx(a.get(), &sizeA) || !GetFileSizeEx(b.get(), &sizeB) ||
      sizeA.QuadPart != sizeB.QuadPart) {
    return false;
  }
  std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
  for (;;) {
    DWORD gotA = 0, gotB = 0;
    if (!ReadFile(a.get(), bufferA.data(), static_cast<DWORD>(bufferA.size()), &gotA, nullptr) ||
        !ReadFile(b.get(), bufferB.data(), static_cast<DWORD>(bufferB.size()), &gotB, nullptr) ||
        gotA != gotB) {
      return false;
    }
    if (gotA == 0) return true;
    if (!std::equal(bufferA.begin(), bufferA.begin() + gotA, bufferB.begin())) return false;
  }
}

bool MoveIfFree(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(LongPathForm(from).c_str(), LongPathForm(to).c_str(),
                     MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::wstring RestoreTempPath(const std::wstring& target) {
  const std::size_t start = NameStart(target);
  const std::wstring_view name = std::wstring_view(target).substr(start);
  if (name.size() + kTempSuffix.size() <= kMaxComponent) return target + std::wstring(kTempSuffix);
  return target.substr(0, start) + L"~" + HashName(name) + std::wstring(kTempSuffix);
}

std::wstring BesidePath(const std::wstring& target, int number) {
  const std::size_t start = NameStart(target);
  std::size_t dot = target.find_last_of(L'.');
  if (dot == std::wstring::npos || dot <= start) dot = target.size();
  std::wstring mark = L" (restored";
  if (number > 1) mark += L" " + std::to_wstring(number);
  mark += L")";
  return target.substr(0, dot) + mark + target.substr(dot);
}

Placed PlaceFile(zip::ZipReader& reader, std::size_t entry, const std::wstring& target,
                 std::optional<uint32_t> attributes, const PathBases& bases,
                 RestoreFolders& folders, std::wstring& beside) {
  beside.clear();
  // One restore puts many files into one folder: each folder is checked
  // (and made) once.
  std::wstring folderKey = target.substr(0, target.find_last_of(L'\\'));
  CharUpperBuffW(folderKey.data(), static_cast<DWORD>(folderKey.size()));
  if (!folders.ready.contains(folderKey)) {
    bool folderThere = false;
    if (LinkOnTheWay(target, bases, folders.exact, folderThere)) return Placed::kLink;
    if (!folderThere && !MakeFoldersUpTo(target)) return Placed::kFailed;
    folders.ready.insert(std::move(folderKey));
  }
  const std::wstring temp = RestoreTempPath(target);
  if (!WriteTemp(reader, entry, temp)) return Placed::kFailed;
  const std::wstring longTemp = LongPathForm(temp);
  // A new file has the archive attribute already.
  const DWORD kept = attributes ? (*attributes & kKeptAttributes) : 0;
  if (kept & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}) SetFileAttributesW(longTemp.c_str(), kept);

  // The move fails when anything stands there: a file, a folder, a link.
  if (MoveIfFree(temp, target)) return Placed::kPut;
  if (IsPlainFile(AttributesOf(target)) && SameContent(target, temp)) {
    SetFileAttributesW(longTemp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(longTemp.c_str());
    return Placed::kPut;
  }
  for (int number = 1; number <= kMaxBesideNumber; ++number) {
    const std::wstring candidate = BesidePath(target, number);
    if (MoveIfFree(temp, candidate)) {
      beside = candidate;
      return Placed::kBeside;
    }
    if (AttributesOf(candidate) == INVALID_FILE_ATTRIBUTES) break;  // not a name clash
  }
  SetFileAttributesW(longTemp.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(longTemp.c_str());
  return Placed::kFailed;
}

}  // namespace vyr
