// procs64.exe: lists, for the 32-bit engine beside it, the 64-bit processes
// of this machine with their modules (common/process_listing.h), which a
// 32-bit program cannot read on 64-bit Windows. It takes no arguments and
// writes the listing to its standard output; the exit code is 0 when the
// whole listing was written. Processes of 32-bit programs are left out: the
// engine reads those itself.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/process_listing.h"
#include "common/text.h"
#include "common/win/handles.h"

namespace {

using vyr::ListedModule;
using vyr::ListedProcess;
using vyr::win::UniqueHandle;

constexpr DWORD kOpenForReading = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr std::size_t kMaxIds = 4096;
constexpr uint64_t kLargestStart = 999999999999999999ull;  // 18 digits
// The engine's sweep keeps a long form only when it fits its buffer.
constexpr DWORD kLongPathBuffer = 1024;

// The path as the engine's enumerator takes it: empty when the system gives
// none or one that does not fit its entries.
std::string ModulePath(HANDLE process, HMODULE module) {
  char buffer[vyr::kListedPathBytes + 2] = {};
  const DWORD n = GetModuleFileNameExA(process, module, buffer, sizeof buffer);
  if (n == 0 || n > vyr::kListedPathBytes) return {};
  return std::string(buffer, strnlen(buffer, n));
}

std::string LongForm(const std::string& path) {
  if (path.empty()) return {};
  char buffer[kLongPathBuffer] = {};
  const DWORD n = GetLongPathNameA(path.c_str(), buffer, kLongPathBuffer);
  if (n == 0 || n >= kLongPathBuffer) return {};
  return std::string(buffer, n);
}

uint64_t StartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const uint64_t t = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return t <= kLargestStart ? t : 0;
}

bool IsWow64(HANDLE process) {
  BOOL wow64 = FALSE;
  return IsWow64Process(process, &wow64) && wow64;
}

// One 64-bit process with its modules, or false when it cannot be read.
bool ListProcess(DWORD id, ListedProcess& out) {
  const UniqueHandle process(OpenProcess(kOpenForReading, FALSE, id));
  if (!process || IsWow64(process.get())) return false;
  std::vector<HMODULE> modules(vyr::kListedModulesPerProcess);
  const DWORD capacity = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
  DWORD needed = 0;
  if (!EnumProcessModules(process.get(), modules.data(), capacity, &needed)) return false;
  const std::size_t count = std::min(needed, capacity) / sizeof(HMODULE);
  if (count == 0) return false;
  out.processId = id;
  out.startTime = StartTime(process.get());
  // The first module is the program; the engine's sweep takes its long form
  // from the lower-case name without the "\??\" of some system processes.
  out.imagePath = ModulePath(process.get(), modules[0]);
  std::string image = vyr::ToLower(out.imagePath);
  if (image.starts_with("\\??\\")) image.erase(0, 4);
  out.longImagePath = LongForm(image);
  for (std::size_t i = 0; i < count; ++i) {
    ListedModule module;
    module.path = ModulePath(process.get(), modules[i]);
    if (module.path.empty()) continue;
    module.longPath = LongForm(module.path);
    out.modules.push_back(std::move(module));
  }
  return true;
}

bool WriteAll(HANDLE out, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 16));
    DWORD written = 0;
    if (!WriteFile(out, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

int main() {
  std::vector<DWORD> ids(kMaxIds);
  DWORD bytes = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return 2;
  const std::size_t count = std::min<std::size_t>(bytes / sizeof(DWORD), kMaxIds);
  std::vector<ListedProcess> processes;
  for (std::size_t i = 0; i < count; ++i) {
    if (ids[i] == GetCurrentProcessId()) continue;
    ListedProcess process;
    if (ListProcess(ids[i], process)) processes.push_back(std::move(process));
  }
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), vyr::WriteProcessListing(processes)) ? 0 : 1;
}
