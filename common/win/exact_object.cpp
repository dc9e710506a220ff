#include "common/win/exact_object.h"

#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <new>
#include <string_view>
#include <vector>

namespace vyr::win {

namespace {

constexpr DWORD kFileClearedBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
// The bits a handle's basic information can set (what SetFileAttributesW
// passes on); the others (directory, reparse point, compressed ...) it refuses.
constexpr DWORD kSettableBits = 0x31A7;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Looked up at run time: systems before Vista lack both calls, and have no
// symbolic links either (junctions carry the reparse attribute).
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using CompareOrdinalFn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);
// SetFileInformationByHandle is Vista's too, and the engine still loads on
// XP: NtSetInformationFile takes the same basic and disposition records on
// every NT system.
using SetInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

template <class Fn>
Fn Lookup(const char* module, const char* name) {
  const HMODULE loaded = GetModuleHandleA(module);
  return loaded ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                : nullptr;
}

GetFinalPathFn FinalPathCall() {
  static const GetFinalPathFn call =
      Lookup<GetFinalPathFn>("kernel32.dll", "GetFinalPathNameByHandleW");
  return call;
}

CompareOrdinalFn CompareOrdinalCall() {
  static const CompareOrdinalFn call =
      Lookup<CompareOrdinalFn>("kernel32.dll", "CompareStringOrdinal");
  return call;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (const CompareOrdinalFn compare = CompareOrdinalCall()) {
    return compare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                   TRUE) == CSTR_EQUAL;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// "C:" for "C:\...", "\\server\share" for a UNC path; 0 when neither.
std::size_t RootLength(std::wstring_view path) {
  const wchar_t letter = path.empty() ? L'\0' : static_cast<wchar_t>(path[0] | 0x20);
  if (path.size() >= 2 && path[1] == L':' && letter >= L'a' && letter <= L'z' &&
      (path.size() == 2 || IsSeparator(path[2]))) {
    return 2;
  }
  if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  const std::size_t server = path.find_first_of(L"\\/", 2);
  if (server == std::wstring_view::npos || server == 2 || server + 1 >= path.size()) return 0;
  const std::size_t share = path.find_first_of(L"\\/", server + 1);
  if (share == server + 1) return 0;
  return share == std::wstring_view::npos ? path.size() : share;
}

std::wstring_view WithoutLongPrefix(std::wstring_view path, bool* unc = nullptr) {
  if (unc) *unc = false;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    if (unc) *unc = true;
    return path.substr(8);
  }
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// A path in the plain form: "\\?\" taken off, only '\' separators, none at
// the end, no empty, "." or ".." step (the "\\?\" form would take them
// literally, the plain form would resolve them away from the base).
struct Plain {
  std::wstring path;
  std::size_t root = 0;
  std::size_t base = 0;
};

bool MakePlain(const ExactPath& exact, Plain& plain) {
  bool unc = false;
  const std::wstring_view stripped = WithoutLongPrefix(exact.path, &unc);
  const std::size_t dropped = exact.path.size() - stripped.size() - (unc ? 2 : 0);
  plain.path.assign(unc ? L"\\\\" : L"");
  plain.path.append(stripped);
  if (plain.path.find(L'\0') != std::wstring::npos) return false;
  for (wchar_t& c : plain.path) {
    if (c == L'/') c = L'\\';
  }
  plain.root = RootLength(plain.path);
  if (plain.root == 0) return false;
  while (plain.path.size() > plain.root && plain.path.back() == L'\\') plain.path.pop_back();
  for (std::size_t start = plain.root; start < plain.path.size();) {
    const std::size_t end = std::min(plain.path.find(L'\\', start + 1), plain.path.size());
    const std::wstring_view step = std::wstring_view(plain.path).substr(start + 1, end - start - 1);
    if (step.empty() || step == L"." || step == L"..") return false;
    start = end;
  }
  std::size_t base = exact.baseLength >= dropped ? exact.baseLength - dropped : 0;
  const bool boundary =
      base <= plain.path.size() && (base == plain.path.size() || plain.path[base] == L'\\');
  plain.base = base > plain.root && boundary ? base : plain.root;
  return true;
}

// Whether the plain form names another object than the exact name: it drops
// a step's trailing dots and spaces and takes a device name ("aux.txt") for
// the device.
bool PlainFormRewrites(std::wstring_view plain) {
  static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (std::size_t start = 0; start <= plain.size();) {
    const std::size_t end = std::min(plain.find(L'\\', start), plain.size());
    const std::wstring_view step = plain.substr(start, end - start);
    if (!step.empty() && (step.back() == L'.' || step.back() == L' ')) return true;
    const std::wstring_view stem = step.substr(0, step.find(L'.'));
    for (const std::wstring_view device : kDevices) {
      if (EqualNoCase(stem, device)) return true;
    }
    const bool numbered = stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9';
    if (numbered &&
        (EqualNoCase(stem.substr(0, 3), L"COM") || EqualNoCase(stem.substr(0, 3), L"LPT"))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The form the system calls take: "\\?\" only where the plain form cannot
// reach the exact name (past MAX_PATH, names it rewrites), so that the other
// paths keep the aliases the plain form has (WOW64's Sysnative).
std::wstring CallForm(std::wstring_view plain) {
  std::wstring form;
  if (plain.size() == 2 && plain[1] == L':') {
    form.assign(plain);
    form += L'\\';  // "C:" alone is the drive's current folder
  } else if (plain.size() < MAX_PATH && !PlainFormRewrites(plain)) {
    form.assign(plain);
  } else if (plain.starts_with(L"\\\\")) {
    form.assign(L"\\\\?\\UNC\\");
    form.append(plain.substr(2));
  } else {
    form.assign(L"\\\\?\\");
    form.append(plain);
  }
  return form;
}

// The object never through a link at its end; the base through one, since
// it is taken as it is and its target is where the rest lies.
HANDLE OpenHandle(const std::wstring& form, DWORD access, DWORD share, bool followLink = false) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(form.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The handle's final path in the plain form; empty when it cannot be had,
// `unanswered` set when the system could not give one that long (Wine past
// MAX_PATH, whatever the buffer).
std::wstring FinalPathOf(GetFinalPathFn call, HANDLE handle, bool* unanswered) {
  *unanswered = false;
  std::wstring text(MAX_PATH, L'\0');
  DWORD length = call(handle, text.data(), static_cast<DWORD>(text.size()), 0);
  if (length >= text.size()) {
    text.assign(length + 1, L'\0');
    length = call(handle, text.data(), static_cast<DWORD>(text.size()), 0);
  }
  if (length == 0) *unanswered = GetLastError() == ERROR_MORE_DATA;
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  bool unc = false;
  const std::wstring_view stripped = WithoutLongPrefix(text, &unc);
  std::wstring plain(unc ? L"\\\\" : L"");
  plain.append(stripped);
  while (!plain.empty() && plain.back() == L'\\') plain.pop_back();
  return plain;
}

// The object's name as the system keeps it ("\\Device\\HarddiskVolume1\\..."
// on Windows, "\\??\\C:\\..." on Wine), past any link; empty when it cannot
// be had. Only ever compared with another name from the same call.
std::wstring ObjectNameOf(HANDLE handle) {
  using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const QueryObjectFn query = Lookup<QueryObjectFn>("ntdll.dll", "NtQueryObject");
  constexpr ULONG kObjectNameInformation = 1;
  if (!query) return {};
  std::vector<ULONGLONG> buffer(128);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ULONG needed = 0;
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    const NTSTATUS result = query(handle, kObjectNameInformation, buffer.data(), size, &needed);
    if (NT_SUCCESS(result)) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      std::wstring text(name->Buffer, name->Length / sizeof(WCHAR));
      while (!text.empty() && text.back() == L'\\') text.pop_back();
      return text;
    }
    if (needed <= size) return {};
    buffer.resize(needed / sizeof(ULONGLONG) + 1);
  }
  return {};
}

// The part of `plain` below its base, with short (8.3) steps spelled long, so
// that a short spelling is not taken for a link. As given when the long form
// cannot be had.
std::wstring LongRest(const Plain& plain) {
  const std::wstring rest = plain.path.substr(plain.base);
  const std::wstring form = CallForm(plain.path);
  std::wstring text(form.size() + MAX_PATH, L'\0');
  DWORD length = GetLongPathNameW(form.c_str(), text.data(), static_cast<DWORD>(text.size()));
  if (length >= text.size()) {
    text.assign(length + 1, L'\0');
    length = GetLongPathNameW(form.c_str(), text.data(), static_cast<DWORD>(text.size()));
  }
  if (length == 0 || length >= text.size()) return rest;
  text.resize(length);
  bool unc = false;
  const std::wstring_view stripped = WithoutLongPrefix(text, &unc);
  std::wstring longPath(unc ? L"\\\\" : L"");
  longPath.append(stripped);
  // The long form has as many steps as the plain one: the rest begins after
  // as many separators as the base holds.
  std::size_t separators = 0;
  for (std::size_t i = 0; i < plain.base; ++i) separators += plain.path[i] == L'\\';
  for (std::size_t i = 0; i < longPath.size(); ++i) {
    if (longPath[i] == L'\\' && separators-- == 0) return longPath.substr(i);
  }
  return rest;
}

enum class Steps { kPlain, kLink, kUnreadable };

std::wstring Upper(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// Every step below the base, the object itself among them, is a plain entry
// where it stands now. The object's own attributes come from its handle.
Steps CheckSteps(const Plain& plain, HANDLE object, DWORD* error, ExactContext& context) {
  for (std::size_t at = plain.base + 1; at < plain.path.size(); ++at) {
    if (plain.path[at] != L'\\') continue;
    const std::wstring folder = plain.path.substr(0, at);
    if (context.KnownPlain(folder)) continue;
    const DWORD attributes = GetFileAttributesW(CallForm(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *error = GetLastError();
      return Steps::kUnreadable;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Steps::kLink;
    context.AddPlain(folder);
  }
  // Wine shows a Unix symbolic link as a plain entry, and a handle opened on
  // one reaches its target: only the final path tells where it really is.
  const GetFinalPathFn call = FinalPathCall();
  if (!call) return Steps::kPlain;
  const std::wstring baseText = plain.path.substr(0, plain.base);
  ExactContext::BaseNames* base = context.Base(baseText);
  UniqueFile baseHandle;
  const auto openBase = [&] {
    if (!baseHandle) {
      baseHandle.reset(OpenHandle(CallForm(baseText), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true));
    }
    return static_cast<bool>(baseHandle);
  };
  if (!base->opened) {
    if (!openBase()) return Steps::kLink;  // where the base is cannot be known
    base->final = FinalPathOf(call, baseHandle.get(), &base->finalUnanswered);
    base->opened = true;
  }
  bool objectUnanswered = false;
  std::wstring baseFinal = base->final;
  std::wstring objectFinal = FinalPathOf(call, object, &objectUnanswered);
  if (base->finalUnanswered || objectUnanswered) {
    // Wine cannot give a final path past MAX_PATH; the names it keeps show
    // the same place.
    if (!base->objectNameAsked) {
      if (!openBase()) return Steps::kLink;
      base->objectName = ObjectNameOf(baseHandle.get());
      base->objectNameAsked = true;
    }
    baseFinal = base->objectName;
    objectFinal = ObjectNameOf(object);
  }
  if (baseFinal.empty() || objectFinal.empty()) return Steps::kLink;
  // The path as given, or with its short steps spelled long.
  const std::wstring_view rest = std::wstring_view(plain.path).substr(plain.base);
  return EqualNoCase(objectFinal, baseFinal + std::wstring(rest)) ||
                 EqualNoCase(objectFinal, baseFinal + LongRest(plain))
             ? Steps::kPlain
             : Steps::kLink;
}

ExactObject OpenChecked(const ExactPath& path, DWORD access, DWORD share, ExactContext& context) {
  ExactObject object;
  Plain plain;
  if (!MakePlain(path, plain)) {
    object.error = ERROR_INVALID_NAME;
    return object;
  }
  object.handle.reset(OpenHandle(CallForm(plain.path), access | FILE_READ_ATTRIBUTES, share));
  if (!object.handle) {
    object.error = GetLastError();
    const bool absent = object.error == ERROR_FILE_NOT_FOUND ||
                        object.error == ERROR_PATH_NOT_FOUND || object.error == ERROR_INVALID_NAME;
    object.state = absent ? ObjectState::kAbsent : ObjectState::kUnreadable;
    return object;
  }
  const std::optional<FileStamp> stamp =
      StampOf(object.handle.get(), &object.folder, &object.attributes);
  if (!stamp) {
    object.error = GetLastError();
    object.handle.reset();
    object.state = ObjectState::kUnreadable;
    return object;
  }
  object.stamp = *stamp;
  Steps steps = Steps::kLink;
  if (!(object.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    steps = CheckSteps(plain, object.handle.get(), &object.error, context);
  }
  if (steps != Steps::kPlain) {
    object.handle.reset();
    object.state = steps == Steps::kLink ? ObjectState::kLink : ObjectState::kUnreadable;
    return object;
  }
  object.state = ObjectState::kPresent;
  return object;
}

struct BasicInformation {
  LARGE_INTEGER creationTime;  // 0 in each time: left as it is
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  ULONG fileAttributes;
};

struct DispositionInformation {
  BOOLEAN deleteFile;
};

constexpr ULONG kFileBasicInformation = 4;
constexpr ULONG kFileDispositionInformation = 13;

// False with the system's error set when the call is refused.
bool SetInformation(HANDLE handle, void* data, ULONG size, ULONG kind) {
  static const SetInformationFn set = Lookup<SetInformationFn>("ntdll.dll", "NtSetInformationFile");
  static const StatusToErrorFn toError =
      Lookup<StatusToErrorFn>("ntdll.dll", "RtlNtStatusToDosError");
  if (!set || !toError) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  IO_STATUS_BLOCK status{};
  const NTSTATUS result = set(handle, &status, data, size, kind);
  if (NT_SUCCESS(result)) return true;
  SetLastError(toError(result));
  return false;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  BasicInformation basic{};
  basic.fileAttributes =
      attributes & kSettableBits ? attributes & kSettableBits : FILE_ATTRIBUTE_NORMAL;
  return SetInformation(handle, &basic, sizeof basic, kFileBasicInformation);
}

bool MarkForDeletion(HANDLE handle) {
  DispositionInformation disposition{TRUE};
  return SetInformation(handle, &disposition, sizeof disposition, kFileDispositionInformation);
}

// Clears `cleared` on the handle, marks it for deletion, and puts the
// attributes back when that fails. The object goes when the handle closes.
bool DeleteOnHandle(ExactObject& object, DWORD cleared) {
  const DWORD before = object.attributes & kSettableBits;
  const bool change = (before & cleared) != 0;
  if (change && !SetAttributes(object.handle.get(), before & ~cleared)) return false;
  if (MarkForDeletion(object.handle.get())) {
    object.handle.reset();
    return true;
  }
  const DWORD error = GetLastError();
  if (change) SetAttributes(object.handle.get(), before);
  SetLastError(error);
  return false;
}

// What a removal does with an object that is not there to be removed.
RemovalResult NotPresent(const ExactObject& object) {
  switch (object.state) {
    case ObjectState::kAbsent:
      return RemovalResult::kAbsent;
    case ObjectState::kLink:
      return RemovalResult::kLink;
    default:
      SetLastError(object.error);
      return RemovalResult::kFailed;
  }
}

constexpr DWORD kRemovalAccess = DELETE | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

enum class Listing { kEmpty, kHolds, kFailed };

// Lists the folder on the handle that is to delete it: Wine's FindFirstFileW
// opens the folder without FILE_SHARE_DELETE, and so cannot while that
// handle is open.
Listing ListFolder(HANDLE folder) {
  using QueryDirectoryFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                            ULONG, ULONG, BOOLEAN, PVOID, BOOLEAN);
  static const QueryDirectoryFn query =
      Lookup<QueryDirectoryFn>("ntdll.dll", "NtQueryDirectoryFile");
  constexpr ULONG kFileNamesInformation = 12;
  constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
  struct NamesInformation {
    ULONG nextEntryOffset;
    ULONG fileIndex;
    ULONG fileNameLength;  // in bytes
    WCHAR fileName[1];
  };
  if (!query) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return Listing::kFailed;
  }
  std::vector<ULONGLONG> buffer(512);  // aligned as the records need
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = query(folder, nullptr, nullptr, nullptr, &status, buffer.data(),
                                  static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                  kFileNamesInformation, FALSE, nullptr, restart);
    if (result == kNoMoreFiles) return Listing::kEmpty;
    if (!NT_SUCCESS(result)) {
      static const StatusToErrorFn toError =
          Lookup<StatusToErrorFn>("ntdll.dll", "RtlNtStatusToDosError");
      SetLastError(toError ? toError(result) : ERROR_GEN_FAILURE);
      return Listing::kFailed;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const NamesInformation*>(bytes + at);
      const std::wstring_view name(entry->fileName, entry->fileNameLength / sizeof(WCHAR));
      if (name != L"." && name != L"..") return Listing::kHolds;
      if (entry->nextEntryOffset == 0) break;
      at += entry->nextEntryOffset;
    }
  }
}

}  // namespace

std::size_t BaseLengthFor(const std::wstring& path, const std::wstring* bases, std::size_t count) {
  const std::wstring_view text = path;
  std::size_t best = 0;
  for (std::size_t i = 0; bases && i < count; ++i) {
    std::wstring_view base = bases[i];
    while (!base.empty() && IsSeparator(base.back())) base.remove_suffix(1);
    if (base.empty() || base.size() > text.size() || base.size() <= best) continue;
    if (base.size() < text.size() && !IsSeparator(text[base.size()])) continue;
    if (EqualNoCase(text.substr(0, base.size()), base)) best = base.size();
  }
  return best > 0 ? best : RootLength(text);
}

ExactContext::BaseNames* ExactContext::Base(const std::wstring& base) {
  return &bases_[Upper(base)];
}

bool ExactContext::KnownPlain(const std::wstring& folder) const {
  return plain_.contains(Upper(folder));
}

void ExactContext::AddPlain(const std::wstring& folder) {
  plain_.insert(Upper(folder));
}

ExactObject OpenExact(const ExactPath& path, DWORD access, DWORD share, ExactContext* context) {
  try {
    ExactContext own;
    return OpenChecked(path, access, share, context ? *context : own);
  } catch (const std::bad_alloc&) {
    ExactObject object;
    object.state = ObjectState::kUnreadable;
    object.error = ERROR_NOT_ENOUGH_MEMORY;
    return object;
  }
}

std::optional<FileStamp> StampOf(HANDLE handle, bool* folder, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) *folder = isFolder;
  if (attributes) *attributes = info.dwFileAttributes;
  FileStamp stamp;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (!isFolder) {
    stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.lastWrite =
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  }
  return stamp;
}

RemovalResult RemoveExactFile(const ExactPath& path, const FileStamp& expected,
                              ExactContext* context) {
  ExactObject object = OpenExact(path, kRemovalAccess, kShareAll, context);
  if (object.state != ObjectState::kPresent) return NotPresent(object);
  if (object.folder || object.stamp != expected) return RemovalResult::kChanged;
  return DeleteOnHandle(object, kFileClearedBits) ? RemovalResult::kRemoved
                                                  : RemovalResult::kFailed;
}

RemovalResult RemoveExactFolder(const ExactPath& path, const FileStamp& expected,
                                ExactContext* context) {
  try {
    ExactObject object = OpenExact(path, kRemovalAccess | FILE_LIST_DIRECTORY, kShareAll, context);
    if (object.state != ObjectState::kPresent) return NotPresent(object);
    if (!object.folder || !SameObject(object.stamp, expected)) return RemovalResult::kChanged;
    switch (ListFolder(object.handle.get())) {
      case Listing::kHolds:
        return RemovalResult::kNotEmpty;
      case Listing::kFailed:
        return RemovalResult::kFailed;
      case Listing::kEmpty:
        break;
    }
    if (DeleteOnHandle(object, FILE_ATTRIBUTE_READONLY)) return RemovalResult::kRemoved;
    // An entry that came in after the listing.
    return GetLastError() == ERROR_DIR_NOT_EMPTY ? RemovalResult::kNotEmpty
                                                 : RemovalResult::kFailed;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RemovalResult::kFailed;
  }
}

}  // namespace vyr::win
