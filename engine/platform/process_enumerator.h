// Running processes and their modules, through whichever of the two system
// interfaces this machine has: the process-status functions of psapi.dll or
// the toolhelp snapshot functions of kernel32.dll. Both are looked up at run
// time, so a system without one of them still loads the engine.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/object_view.h"
#include "common/process_listing.h"
#include "common/win/handles.h"
#include "engine/platform/process_helper.h"

namespace vyr {

// Last-error codes of ProcessEnumerator::LastError().
enum EnumerationError : uint32_t {
  kEnumOk = 0,
  kEnumNoInterface = 1,       // neither interface could be loaded
  kEnumMissingEntry = 2,      // a library lacks an entry point (and was released)
  kEnumNoMemory = 3,          // no memory for a result list
  kEnumSystemCallFailed = 4,  // listing processes, opening one or listing its modules failed
  kEnumEndOfList = 5,         // read at the cursor or index equal to the length
  kEnumBeyondEnd = 6,         // read at an index beyond the length
};

// Text fields of the entries hold at most this many bytes including the NUL;
// a path that does not fit counts as unreadable.
inline constexpr std::size_t kEntryTextBytes = 260;
// Process-status lists hold at most this many processes, resp. modules of one
// process (16384-byte identifier buffers); the rest is left out.
inline constexpr std::size_t kMaxEnumeratedIds = 4096;
// Index argument of GetProcess / GetModule that reads at the cursor.
inline constexpr int kAtCursor = -1;

// On 64-bit Windows a process of the other bitness names its files as its
// own view does: a 32-bit process's C:\Windows\System32\x.dll is the file
// in SysWOW64. An entry says which view's file its path names.
struct ProcessEntry {
  uint32_t processId = 0;
  // Image path (process-status) or image name (snapshot); "-" when the
  // process could not be opened or its image could not be read.
  std::string imagePath;
  // The view whose file the path names; kNone: the engine's own.
  Wow64View view = Wow64View::kNone;
  // The long form of the path as that view resolves it, when the entry came
  // with one (from the helper: this engine cannot resolve the names of the
  // 64-bit System32).
  std::optional<std::string> longPath;
};

struct ModuleEntry {
  uint32_t baseAddress = 0;
  uint32_t imageSize = 0;
  std::string path;                   // empty when the system gave none that fits
  Wow64View view = Wow64View::kNone;  // as ProcessEntry's
  std::optional<std::string> longPath;
};

// Entries of one kind plus the cursor: the index of the next entry a cursor
// read returns.
template <class Entry>
struct EnumerationList {
  std::vector<Entry> entries;
  std::size_t cursor = 0;
};
using ProcessList = EnumerationList<ProcessEntry>;
using ModuleList = EnumerationList<ModuleEntry>;

// One instance per sweep. Construct, Init, list, read, FreeList; the
// libraries it loaded are released when it is destroyed. Lists belong to the
// caller and stay valid until FreeList, however many are made meanwhile.
// Nothing is raised: results and LastError() tell the outcome.
class ProcessEnumerator {
 public:
  // Library names, replaceable so that a missing library or entry point can
  // be exercised; the same for the 64-bit helper of the 32-bit engine
  // (process_helper.h), which a null name leaves unused.
  struct Libraries {
    const char* processStatus = "psapi.dll";
    const char* snapshot = "kernel32.dll";
    const wchar_t* helper = L"procs64.exe";
    DWORD helperTimeLimitMs = platform::kHelperTimeLimitMs;
  };

  ProcessEnumerator() = default;
  explicit ProcessEnumerator(Libraries libraries) : libraries_(libraries) {}
  ProcessEnumerator(const ProcessEnumerator&) = delete;
  ProcessEnumerator& operator=(const ProcessEnumerator&) = delete;

  // Loads the preferred interface, falling back to the other one. True when
  // one is available (last error 0); false with last error 1 otherwise.
  // Calling it again starts over.
  bool Init(bool preferProcessStatus);

  // Every running process, in the system's order; null when out of memory
  // (last error 3). A failed system call gives an empty list with last
  // error 4; without an interface, an empty list with last error 1.
  //
  // The 32-bit engine under WOW64 cannot read a 64-bit process: with the
  // process-status functions, the helper beside it lists those, and such a
  // process gets its image from the helper's listing (view k64) while it is
  // the process the helper saw (same id and start time). Without the helper
  // it is "-" as on any system where it cannot be read.
  std::unique_ptr<ProcessList> ListProcesses();

  // The modules of one process, as ListProcesses. A process that cannot be
  // opened or read gives an empty list with last error 4, unless the last
  // ListProcesses had it from the helper (as above). The 64-bit engine lists
  // every module of a 32-bit process, its 32-bit modules with view k32.
  std::unique_ptr<ModuleList> ListModules(uint32_t processId);

  // What ListModules gives, in one pass over the process's loader data where
  // it can be: under process-status, one module snapshot of kernel32.dll
  // (looked up at the first call) replaces the per-module name and
  // information queries, each a read of the other process under Wine. The
  // snapshot is taken only once the process opened as ListModules opens it
  // and is of the engine's own bitness (a 32-bit process's modules, seen
  // from the 64-bit engine, need each its view), and used only when it
  // cannot differ: when it fails, is empty, holds more modules than a list
  // takes or a path that fills its field (maybe cut short), the
  // process-status list is made instead.
  std::unique_ptr<ModuleList> ListModulesInOnePass(uint32_t processId);

  // Number of entries; 0 for a null list.
  static std::size_t ProcessCount(const ProcessList* list);
  static std::size_t ModuleCount(const ModuleList* list);

  // Copies the entry at `index` (kAtCursor: at the cursor) and advances the
  // cursor by one. False with last error 5 at the end of the list, 6 beyond
  // it (also for other negative indexes); a null list reads as empty.
  bool GetProcess(ProcessList* list, ProcessEntry& entry, int index = kAtCursor);
  bool GetModule(ModuleList* list, ModuleEntry& entry, int index = kAtCursor);

  // Frees a list and leaves the pointer null; a null list is left alone.
  static void FreeList(std::unique_ptr<ProcessList>& list) { list.reset(); }
  static void FreeList(std::unique_ptr<ModuleList>& list) { list.reset(); }

  uint32_t LastError() const { return lastError_; }
  bool ProcessStatusAvailable() const { return processStatusAvailable_; }
  bool SnapshotAvailable() const { return snapshotAvailable_; }

 private:
  using GetModuleFileNameExAFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
  using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
  using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, LPDWORD);
  using GetModuleInformationFn = BOOL(WINAPI*)(HANDLE, HMODULE, MODULEINFO*, DWORD);
  using EnumProcessModulesExFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD, DWORD);
  using CreateSnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
  // The ANSI walkers: "Process32First" and friends take the ANSI records.
  using ProcessWalkFn = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);
  using ModuleWalkFn = BOOL(WINAPI*)(HANDLE, tagMODULEENTRY32*);

  struct ProcessStatusApi {
    GetModuleFileNameExAFn getModuleFileNameEx = nullptr;
    EnumProcessModulesFn enumProcessModules = nullptr;
    EnumProcessesFn enumProcesses = nullptr;
    GetModuleInformationFn getModuleInformation = nullptr;
    // From Windows Vista on; the 64-bit engine lists a 32-bit process's
    // 32-bit modules through it.
    EnumProcessModulesExFn enumProcessModulesEx = nullptr;
  };
  struct SnapshotApi {
    CreateSnapshotFn createSnapshot = nullptr;
    ProcessWalkFn process32First = nullptr;
    ProcessWalkFn process32Next = nullptr;
    ModuleWalkFn module32First = nullptr;
    ModuleWalkFn module32Next = nullptr;
  };

  bool LoadProcessStatus();
  bool LoadSnapshot();
  // Fills a new list through whichever interface is loaded and sets the
  // last error; null only when out of memory.
  template <class List, class Fill>
  std::unique_ptr<List> MakeList(Fill fill);

  bool FillProcessesByStatus(ProcessList& list);
  bool FillProcessesBySnapshot(ProcessList& list);
  bool FillModulesByStatus(uint32_t processId, ModuleList& list);
  bool FillModulesFromListing(uint32_t processId, ModuleList& list) const;
  bool FillModulesBySnapshot(uint32_t processId, ModuleList& list);
  bool FillModulesByStatusSnapshot(uint32_t processId, ModuleList& list);
  bool LoadStatusSnapshot();
  std::string ModulePath(HANDLE process, HMODULE module) const;
  bool EnumModules(HANDLE process, HMODULE* modules, DWORD capacity, DWORD* needed) const;
  // The helper's listing, taken once per ListProcesses where it is needed.
  void TakeHelperListing();
  // The helper's entry of the process, while the id still names the process
  // the helper saw; null otherwise.
  const ListedProcess* Listed(uint32_t processId) const;

  template <class Entry>
  bool Read(EnumerationList<Entry>* list, Entry& entry, int index);

  Libraries libraries_;
  win::UniqueLibrary processStatusLibrary_;
  win::UniqueLibrary snapshotLibrary_;
  ProcessStatusApi status_;
  SnapshotApi snapshot_;
  bool processStatusAvailable_ = false;
  bool snapshotAvailable_ = false;
  // The module snapshot that ListModulesInOnePass uses beside process-status;
  // apart from the interface Init loaded, whose flags it leaves alone.
  enum class Lookup { kNotYet, kFound, kMissing };
  Lookup statusSnapshotLookup_ = Lookup::kNotYet;
  win::UniqueLibrary statusSnapshotLibrary_;
  CreateSnapshotFn statusCreateSnapshot_ = nullptr;
  ModuleWalkFn statusModule32First_ = nullptr;
  ModuleWalkFn statusModule32Next_ = nullptr;
  uint32_t lastError_ = kEnumOk;
  std::vector<ListedProcess> listed_;
  std::unordered_map<uint32_t, std::size_t> listedIndex_;
};

// Flips SeDebugPrivilege of this process's token: enables it when it is not
// enabled, disables it when it is. True when the token was adjusted; false,
// changing nothing, when the token, the privilege or its state cannot be read
// or the token does not hold the privilege.
bool ToggleDebugPrivilege();

// Whether SeDebugPrivilege is enabled in this process's token; nothing when
// the token cannot be read.
std::optional<bool> DebugPrivilegeEnabled();

}  // namespace vyr
