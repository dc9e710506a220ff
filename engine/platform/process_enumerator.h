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
#include <vector>

#include "common/win/handles.h"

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

struct ProcessEntry {
  uint32_t processId = 0;
  // Image path (process-status) or image name (snapshot); "-" when the
  // process could not be opened or its image could not be read.
  std::string imagePath;
};

struct ModuleEntry {
  uint32_t baseAddress = 0;
  uint32_t imageSize = 0;
  std::string path;  // empty when the system gave none that fits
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
  // be exercised.
  struct Libraries {
    const char* processStatus = "psapi.dll";
    const char* snapshot = "kernel32.dll";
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
  std::unique_ptr<ProcessList> ListProcesses();

  // The modules of one process, as ListProcesses. A process that cannot be
  // opened or read gives an empty list with last error 4.
  std::unique_ptr<ModuleList> ListModules(uint32_t processId);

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
  using CreateSnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
  // The ANSI walkers: "Process32First" and friends take the ANSI records.
  using ProcessWalkFn = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);
  using ModuleWalkFn = BOOL(WINAPI*)(HANDLE, tagMODULEENTRY32*);

  struct ProcessStatusApi {
    GetModuleFileNameExAFn getModuleFileNameEx = nullptr;
    EnumProcessModulesFn enumProcessModules = nullptr;
    EnumProcessesFn enumProcesses = nullptr;
    GetModuleInformationFn getModuleInformation = nullptr;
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
  bool FillModulesBySnapshot(uint32_t processId, ModuleList& list);
  std::string ModulePath(HANDLE process, HMODULE module) const;

  template <class Entry>
  bool Read(EnumerationList<Entry>* list, Entry& entry, int index);

  Libraries libraries_;
  win::UniqueLibrary processStatusLibrary_;
  win::UniqueLibrary snapshotLibrary_;
  ProcessStatusApi status_;
  SnapshotApi snapshot_;
  bool processStatusAvailable_ = false;
  bool snapshotAvailable_ = false;
  uint32_t lastError_ = kEnumOk;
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
