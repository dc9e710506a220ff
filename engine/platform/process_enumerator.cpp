#include "engine/platform/process_enumerator.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/win/view_access.h"
#include "engine/platform/platform.h"
#include "engine/platform/process_identity.h"

namespace vyr {

namespace {

using win::UniqueFile;
using win::UniqueHandle;

// Enumerating another process's modules and reading their file names needs both rights.
constexpr DWORD kOpenForReading = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410
// Stands in for an image path that could not be read, so the process still appears in the list.
constexpr const char* kUnreadablePath = "-";
constexpr DWORD kIdBufferBytes = static_cast<DWORD>(kMaxEnumeratedIds * sizeof(DWORD));

// Text of a fixed-size field the system filled; empty when it holds no NUL
// (the system cut it short) or nothing at all.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  const std::size_t length = strnlen(field, N);
  return length < N ? std::string(field, length) : std::string();
}

template <class Fn>
bool Resolve(const win::UniqueLibrary& library, const char* name, Fn& out) {
  out = platform::ProcAddress<Fn>(library, name);
  return out != nullptr;
}

uint32_t Address32(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

#ifdef _WIN64
constexpr DWORD kListAllModules = 0x03;  // LIST_MODULES_ALL

bool IsWow64(HANDLE process) {
  BOOL wow64 = FALSE;
  return IsWow64Process(process, &wow64) && wow64;
}

// The view whose file a module of a 32-bit process is: k32 for a 32-bit
// image (its header's machine), the engine's own for the 64-bit system
// modules that every such process has on Windows. A header that cannot be
// read is taken for the process's own bitness.
Wow64View ModuleView(HANDLE process, HMODULE module) {
  unsigned char header[1024] = {};
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, module, header, sizeof header, &got) ||
      got < sizeof(IMAGE_DOS_HEADER)) {
    return Wow64View::k32;
  }
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, header, sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return Wow64View::k32;
  // The signature, then the file header, which begins with the machine.
  const std::size_t at = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD);
  WORD machine = 0;
  if (at + sizeof machine <= got) {
    std::memcpy(&machine, header + at, sizeof machine);
  } else if (!ReadProcessMemory(process, reinterpret_cast<const BYTE*>(module) + at, &machine,
                                sizeof machine, &got) ||
             got != sizeof machine) {
    return Wow64View::k32;
  }
  return machine == IMAGE_FILE_MACHINE_I386 ? Wow64View::k32 : Wow64View::kNone;
}
#endif

// Walks one module snapshot of the process into the list; false when no
// snapshot could be taken.
template <class CreateFn, class WalkFn>
bool SnapshotModules(CreateFn create, WalkFn first, WalkFn next, uint32_t processId,
                     ModuleList& list) {
  win::UniqueFile snapshot(create(TH32CS_SNAPMODULE, processId));
  if (!snapshot) return false;
  tagMODULEENTRY32 record{};
  record.dwSize = sizeof record;
  for (BOOL more = first(snapshot.get(), &record); more; more = next(snapshot.get(), &record)) {
    ModuleEntry entry;
    entry.baseAddress = Address32(record.modBaseAddr);
    entry.imageSize = record.modBaseSize;
    entry.path = FieldText(record.szExePath);
    list.entries.push_back(std::move(entry));
  }
  return true;
}

// The token's privileges (TokenPrivileges), or nothing. DWORD storage keeps
// the record aligned.
std::optional<std::vector<DWORD>> TokenPrivilegesOf(HANDLE token) {
  // The first call has no buffer and is expected to fail; it is made for the size it stores in
  // `bytes`, which stays 0 if the token cannot be queried at all.
  DWORD bytes = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &bytes);
  if (bytes < sizeof(TOKEN_PRIVILEGES)) return std::nullopt;
  // Rounded up to whole DWORDs, so 28 bytes take 7 and 29 would take 8.
  std::vector<DWORD> buffer((bytes + sizeof(DWORD) - 1) / sizeof(DWORD));
  if (!GetTokenInformation(token, TokenPrivileges, buffer.data(),
                           static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &bytes)) {
    return std::nullopt;
  }
  return buffer;
}

// Whether the token holds the privilege and has it enabled: nothing when the
// privileges cannot be read, {held, enabled} otherwise.
struct PrivilegeState {
  bool held = false;
  bool enabled = false;
};

std::optional<PrivilegeState> DebugPrivilegeState(HANDLE token, const LUID& luid) {
  std::optional<std::vector<DWORD>> buffer = TokenPrivilegesOf(token);
  if (!buffer) return std::nullopt;
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer->data());
  // The count comes from the system; never read past what it delivered.
  const std::size_t room =
      (buffer->size() * sizeof(DWORD) - offsetof(TOKEN_PRIVILEGES, Privileges)) /
      sizeof(LUID_AND_ATTRIBUTES);
  // A 28-byte buffer has room for (28 - 4) / 12 = 2 privileges, so a larger count is cut to 2.
  const std::size_t count = std::min<std::size_t>(privileges->PrivilegeCount, room);
  for (std::size_t i = 0; i < count; ++i) {
    const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
    if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
      return PrivilegeState{true, (p.Attributes & SE_PRIVILEGE_ENABLED) != 0};
    }
  }
  // The list was read but does not hold the privilege: neither held nor enabled, which is a
  // different answer from the nothing returned for an unreadable list.
  return PrivilegeState{};
}

win::UniqueHandle OwnToken(DWORD access) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), access, &token)) return {};
  return win::UniqueHandle(token);
}

}  // namespace

// Flips the debug privilege of this process from its present state. False means that the state
// could not be read or the change was not made. A caller that wants it on must check
// DebugPrivilegeEnabled first, as a second call would turn it off again.
bool ToggleDebugPrivilege() {
  LUID luid{};
  if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid)) return false;
  // The query right is for reading the present state, the adjust right for changing it.
  win::UniqueHandle token = OwnToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
  if (!token) return false;
  const std::optional<PrivilegeState> state = DebugPrivilegeState(token.get(), luid);
  if (!state) return false;
  TOKEN_PRIVILEGES change{};
  change.PrivilegeCount = 1;
  change.Privileges[0].Luid = luid;
  // Attributes of 0 disable the privilege but leave it in the token, so it can be enabled again
  // later.
  change.Privileges[0].Attributes = state->enabled ? 0 : SE_PRIVILEGE_ENABLED;
  // No other system call may come between this one and the GetLastError below, or the error code
  // it left could be overwritten.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &change, sizeof change, nullptr, nullptr)) {
    return false;
  }
  // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold it.
  return GetLastError() == ERROR_SUCCESS;
}

// Nothing means that the state could not be read. A privilege the token does not hold reads as
// false, the same as one that is held but disabled.
std::optional<bool> DebugPrivilegeEnabled() {
  LUID luid{};
  if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid)) return std::nullopt;
  win::UniqueHandle token = OwnToken(TOKEN_QUERY);
  if (!token) return std::nullopt;
  const std::optional<PrivilegeState> state = DebugPrivilegeState(token.get(), luid);
  if (!state) return std::nullopt;
  return state->enabled;
}

// ---- loading ----------------------------------------------------------------

bool ProcessEnumerator::Init(bool preferProcessStatus) {
  processStatusLibrary_.reset();
  snapshotLibrary_.reset();
  status_ = {};
  snapshot_ = {};
  processStatusAvailable_ = false;
  snapshotAvailable_ = false;
  statusSnapshotLookup_ = Lookup::kNotYet;
  statusSnapshotLibrary_.reset();
  const bool loaded = preferProcessStatus ? (LoadProcessStatus() || LoadSnapshot())
                                          : (LoadSnapshot() || LoadProcessStatus());
  lastError_ = loaded ? kEnumOk : kEnumNoInterface;
  return loaded;
}

bool ProcessEnumerator::LoadProcessStatus() {
  win::UniqueLibrary library = platform::LoadSystemLibrary(libraries_.processStatus);
  if (!library) return false;
  ProcessStatusApi api;
  if (!Resolve(library, "GetModuleFileNameExA", api.getModuleFileNameEx) ||
      !Resolve(library, "EnumProcessModules", api.enumProcessModules) ||
      !Resolve(library, "EnumProcesses", api.enumProcesses) ||
      !Resolve(library, "GetModuleInformation", api.getModuleInformation)) {
    lastError_ = kEnumMissingEntry;
    return false;  // the library goes with `library`
  }
#ifdef _WIN64
  // Optional: without it the modules come as EnumProcessModules gives them.
  Resolve(library, "EnumProcessModulesEx", api.enumProcessModulesEx);
#endif
  status_ = api;
  processStatusLibrary_ = std::move(library);
  processStatusAvailable_ = true;
  return true;
}

bool ProcessEnumerator::LoadSnapshot() {
  win::UniqueLibrary library = platform::LoadSystemLibrary(libraries_.snapshot);
  if (!library) return false;
  // As in LoadProcessStatus, one missing entry point rejects the whole interface and leaves the
  // members untouched.
  SnapshotApi api;
  if (!Resolve(library, "CreateToolhelp32Snapshot", api.createSnapshot) ||
      !Resolve(library, "Process32First", api.process32First) ||
      !Resolve(library, "Process32Next", api.process32Next) ||
      !Resolve(library, "Module32First", api.module32First) ||
      !Resolve(library, "Module32Next", api.module32Next)) {
    lastError_ = kEnumMissingEntry;
    return false;
  }
  snapshot_ = api;
  snapshotLibrary_ = std::move(library);
  snapshotAvailable_ = true;
  return true;
}

// ---- lists ------------------------------------------------------------------

template <class List, class Fill>
std::unique_ptr<List> ProcessEnumerator::MakeList(Fill fill) {
  // Null is returned only when memory runs out, including inside `fill`. Every other failure gives
  // an empty list, so callers must look at lastError_ to tell a failure from a list with no
  // entries.
  try {
    auto list = std::make_unique<List>();
    if (!processStatusAvailable_ && !snapshotAvailable_) {
      lastError_ = kEnumNoInterface;
      return list;
    }
    if (!fill(*list)) {
      // A fill may fail after adding entries; a partial list is not handed out.
      list->entries.clear();
      lastError_ = kEnumSystemCallFailed;
      return list;
    }
    list->cursor = 0;
    lastError_ = kEnumOk;
    return list;
  } catch (const std::bad_alloc&) {
    lastError_ = kEnumNoMemory;
    return nullptr;
  }
}

std::unique_ptr<ProcessList> ProcessEnumerator::ListProcesses() {
  listed_.clear();
  listedIndex_.clear();
  return MakeList<ProcessList>([this](ProcessList& list) {
    return processStatusAvailable_ ? FillProcessesByStatus(list) : FillProcessesBySnapshot(list);
  });
}

std::unique_ptr<ModuleList> ProcessEnumerator::ListModules(uint32_t processId) {
  return MakeList<ModuleList>([this, processId](ModuleList& list) {
    return processStatusAvailable_ ? FillModulesByStatus(processId, list)
                                   : FillModulesBySnapshot(processId, list);
  });
}

std::unique_ptr<ModuleList> ProcessEnumerator::ListModulesInOnePass(uint32_t processId) {
  if (!processStatusAvailable_ || !LoadStatusSnapshot()) return ListModules(processId);
  return MakeList<ModuleList>(
      [this, processId](ModuleList& list) { return FillModulesByStatusSnapshot(processId, list); });
}

std::string ProcessEnumerator::ModulePath(HANDLE process, HMODULE module) const {
  // One byte more than an entry holds: a result that reaches the entry's size
  // was cut short (or fills it without room for the NUL) and is unreadable.
  char buffer[kEntryTextBytes + 1] = {};
  const DWORD n = status_.getModuleFileNameEx(process, module, buffer, sizeof buffer);
  if (n == 0 || n >= kEntryTextBytes) return {};
  // The text ends at the first NUL even if n counts further.
  return std::string(buffer, strnlen(buffer, n));
}

bool ProcessEnumerator::EnumModules(HANDLE process, HMODULE* modules, DWORD capacity,
                                    DWORD* needed) const {
#ifdef _WIN64
  // A 32-bit process: EnumProcessModules lists its 64-bit modules only.
  if (status_.enumProcessModulesEx) {
    return status_.enumProcessModulesEx(process, modules, capacity, needed, kListAllModules);
  }
#endif
  return status_.enumProcessModules(process, modules, capacity, needed);
}

void ProcessEnumerator::TakeHelperListing() {
  if (!libraries_.helper || win::OwnView() != Wow64View::k32) return;
  std::optional<std::vector<ListedProcess>> listed =
      platform::RunProcessHelper(libraries_.helper, libraries_.helperTimeLimitMs);
  if (!listed) return;
  listed_ = std::move(*listed);
  for (std::size_t i = 0; i < listed_.size(); ++i)
    listedIndex_.try_emplace(listed_[i].processId, i);
}

const ListedProcess* ProcessEnumerator::Listed(uint32_t processId) const {
  const auto found = listedIndex_.find(processId);
  if (found == listedIndex_.end()) return nullptr;
  const ListedProcess& listed = listed_[found->second];
  // The process may have ended since (the system keeps an ended process
  // while a handle to it is open), and its id may name another one.
  if (listed.startTime == 0) return nullptr;
  const win::UniqueHandle process = platform::OpenSameProcess(processId, listed.startTime, 0);
  DWORD code = 0;
  if (!process || !GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) {
    return nullptr;
  }
  return &listed;
}

bool ProcessEnumerator::FillProcessesByStatus(ProcessList& list) {
  std::vector<DWORD> ids(kMaxEnumeratedIds);
  DWORD bytes = 0;
  if (!status_.enumProcesses(ids.data(), kIdBufferBytes, &bytes)) return false;
  const std::size_t count = std::min<DWORD>(bytes, kIdBufferBytes) / sizeof(DWORD);
  TakeHelperListing();
  list.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ProcessEntry entry;
    entry.processId = ids[i];
    entry.imagePath = kUnreadablePath;
    if (win::UniqueHandle process(OpenProcess(kOpenForReading, FALSE, ids[i])); process) {
      HMODULE image = nullptr;
      DWORD needed = 0;
      // Room for one handle: the first module is the image.
      if (status_.enumProcessModules(process.get(), &image, sizeof image, &needed) &&
          needed >= sizeof image) {
        if (std::string path = ModulePath(process.get(), image); !path.empty()) {
          entry.imagePath = std::move(path);
#ifdef _WIN64
          if (IsWow64(process.get())) entry.view = Wow64View::k32;
#endif
        }
      } else if (const ListedProcess* listed = Listed(ids[i]);
                 listed && !listed->imagePath.empty()) {
        entry.imagePath = listed->imagePath;
        entry.view = Wow64View::k64;
        entry.longPath = listed->longImagePath;
      }
    } else {
      // Processes we may not open: the debug privilege may open the ones that
      // follow. It is enabled, never flipped back: flipping on every refusal
      // would leave it on or off by the parity of refusals. The entry stays,
      // with the unreadable path.
      if (DebugPrivilegeEnabled() == false) ToggleDebugPrivilege();
    }
    list.entries.push_back(std::move(entry));
  }
  return true;
}

bool ProcessEnumerator::FillProcessesBySnapshot(ProcessList& list) {
  win::UniqueFile snapshot(snapshot_.createSnapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  tagPROCESSENTRY32 record{};
  record.dwSize = sizeof record;
  for (BOOL more = snapshot_.process32First(snapshot.get(), &record); more;
       more = snapshot_.process32Next(snapshot.get(), &record)) {
    ProcessEntry entry;
    entry.processId = record.th32ProcessID;
    entry.imagePath = FieldText(record.szExeFile);
    if (entry.imagePath.empty()) entry.imagePath = kUnreadablePath;
    list.entries.push_back(std::move(entry));
  }
  return true;
}

bool ProcessEnumerator::FillModulesFromListing(uint32_t processId, ModuleList& list) const {
  const ListedProcess* listed = Listed(processId);
  if (!listed) return false;
  list.entries.reserve(listed->modules.size());
  for (const ListedModule& module : listed->modules) {
    ModuleEntry entry;
    entry.path = module.path;
    entry.view = Wow64View::k64;
    entry.longPath = module.longPath;
    list.entries.push_back(std::move(entry));
  }
  return true;
}

bool ProcessEnumerator::FillModulesByStatus(uint32_t processId, ModuleList& list) {
  win::UniqueHandle process(OpenProcess(kOpenForReading, FALSE, processId));
  if (!process) return FillModulesFromListing(processId, list);
  std::vector<HMODULE> modules(kMaxEnumeratedIds);
  const DWORD capacity = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
  DWORD needed = 0;
  if (!EnumModules(process.get(), modules.data(), capacity, &needed)) {
    return FillModulesFromListing(processId, list);
  }
#ifdef _WIN64
  const bool wow64 = IsWow64(process.get());
#endif
  // `needed` counts every module of the process, also those that did not fit.
  const std::size_t count = std::min(needed, capacity) / sizeof(HMODULE);
  list.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ModuleEntry entry;
    entry.path = ModulePath(process.get(), modules[i]);
#ifdef _WIN64
    if (wow64 && !entry.path.empty()) entry.view = ModuleView(process.get(), modules[i]);
#endif
    MODULEINFO info{};
    if (status_.getModuleInformation(process.get(), modules[i], &info, sizeof info)) {
      entry.baseAddress = Address32(info.lpBaseOfDll);
      entry.imageSize = info.SizeOfImage;
    }
    list.entries.push_back(std::move(entry));
  }
  return true;
}

bool ProcessEnumerator::FillModulesBySnapshot(uint32_t processId, ModuleList& list) {
  return SnapshotModules(snapshot_.createSnapshot, snapshot_.module32First, snapshot_.module32Next,
                         processId, list);
}

bool ProcessEnumerator::LoadStatusSnapshot() {
  if (statusSnapshotLookup_ == Lookup::kNotYet) {
    statusSnapshotLookup_ = Lookup::kMissing;
    win::UniqueLibrary library = platform::LoadSystemLibrary(libraries_.snapshot);
    if (library && Resolve(library, "CreateToolhelp32Snapshot", statusCreateSnapshot_) &&
        Resolve(library, "Module32First", statusModule32First_) &&
        Resolve(library, "Module32Next", statusModule32Next_)) {
      statusSnapshotLibrary_ = std::move(library);
      statusSnapshotLookup_ = Lookup::kFound;
    }
  }
  return statusSnapshotLookup_ == Lookup::kFound;
}

bool ProcessEnumerator::FillModulesByStatusSnapshot(uint32_t processId, ModuleList& list) {
  // Opened as FillModulesByStatus opens it: a process it could not list is
  // not listed here either.
  const win::UniqueHandle process(OpenProcess(kOpenForReading, FALSE, processId));
  if (!process) return FillModulesByStatus(processId, list);
#ifdef _WIN64
  if (IsWow64(process.get())) return FillModulesByStatus(processId, list);
#endif
  if (!SnapshotModules(statusCreateSnapshot_, statusModule32First_, statusModule32Next_, processId,
                       list) ||
      list.entries.empty() || list.entries.size() > kMaxEnumeratedIds ||
      std::any_of(list.entries.begin(), list.entries.end(), [](const ModuleEntry& entry) {
        return entry.path.empty() || entry.path.size() + 1 >= kEntryTextBytes;
      })) {
    list.entries.clear();
    return FillModulesByStatus(processId, list);
  }
  return true;
}

// ---- reads ------------------------------------------------------------------

std::size_t ProcessEnumerator::ProcessCount(const ProcessList* list) {
  // Null is accepted because the list calls return it when memory runs out.
  return list ? list->entries.size() : 0;
}

std::size_t ProcessEnumerator::ModuleCount(const ModuleList* list) {
  return list ? list->entries.size() : 0;
}

// Copies one entry out, at the cursor or at a given index. On failure `entry` keeps its old
// content and the cursor does not move.
template <class Entry>
bool ProcessEnumerator::Read(EnumerationList<Entry>* list, Entry& entry, int index) {
  // A null list behaves like an empty one: reading at the cursor or at index 0 reports the end of
  // the list.
  const std::size_t length = list ? list->entries.size() : 0;
  std::size_t at = 0;
  // Tested before the negative indexes, so the special value is not rejected as one of them.
  if (index == kAtCursor) {
    at = list ? list->cursor : 0;
  } else if (index < 0) {
    lastError_ = kEnumBeyondEnd;
    return false;
  } else {
    at = static_cast<std::size_t>(index);
  }
  // The position just after the last entry is the normal end and anything further is an error:
  // with 3 entries, index 3 gives kEnumEndOfList and index 4 gives kEnumBeyondEnd.
  if (at > length) {
    lastError_ = kEnumBeyondEnd;
    return false;
  }
  if (at == length) {
    lastError_ = kEnumEndOfList;
    return false;
  }
  // The list cannot be null here, as length 0 has returned above. The cursor advances by one from
  // where it was, not from the index: with the cursor at 0, reading index 5 leaves it at 1.
  entry = list->entries[at];
  // Reads by index move the cursor too; it stops at the end of the list.
  list->cursor = std::min(list->cursor + 1, length);
  lastError_ = kEnumOk;
  return true;
}

// Calling this with kAtCursor until it returns false walks a fresh list from its first entry to
// its last.
bool ProcessEnumerator::GetProcess(ProcessList* list, ProcessEntry& entry, int index) {
  return Read(list, entry, index);
}

bool ProcessEnumerator::GetModule(ModuleList* list, ModuleEntry& entry, int index) {
  return Read(list, entry, index);
}

}  // namespace vyr
