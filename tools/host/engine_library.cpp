/*
 * Loads the engine library and fills a table of its exports, next to the path and error text
 * helpers that other host code uses. The EngineLibrary constructor either fills the whole table or
 * throws, so users of api() need no null checks. The pointers in that table are usable only while
 * the library stays loaded, so they must not outlive the object that holds the module.
 */
#include "tools/host/engine_library.h"

#include "tools/host/host_error.h"

namespace vyr::host {

namespace {

// Fn is deduced from the slot, so the pointer gets the type declared in the public header. The
// lookup itself goes by name alone.
template <class Fn>
void Resolve(HMODULE module, const std::string& path, const char* name, Fn& slot) {
  FARPROC p = GetProcAddress(module, name);
  if (!p) throw HostError(path + " does not export " + name + ": not a Vyr engine");
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

}  // namespace

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER Windows stores the address of its own buffer in text, hence the cast of
  // &text and the LocalFree. IGNORE_INSERTS is needed because no insert arguments are passed.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  // The full stop goes too, so that the code can follow: "Access is denied.\r\n" becomes "Access
  // is denied (error 5)".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error";
  return message + " (error " + std::to_string(error) + ")";
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ExecutablePath() {
  // The exe's path can be longer than MAX_PATH; grow until it fits.
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and the buffer size returned, so only a smaller n means a
    // whole path.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string DefaultEnginePath() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? std::string("Engine.dll") : FolderOf(exe) + "\\Engine.dll";
}

std::string FullPath(const std::string& path) {
  // The size query counts the terminating null, while the second call returns the length without
  // it. So m >= n means that the result no longer fits.
  const DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string full(n, '\0');
  const DWORD m = GetFullPathNameA(path.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return path;
  full.resize(m);
  return full;
}

EngineLibrary::EngineLibrary(const std::string& path) : path_(path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    throw HostError("Engine.dll not found: " + path + " (give its place with --engine PATH)");
  }
  module_.reset(LoadLibraryA(path.c_str()));
  if (!module_) {
    throw HostError("cannot load " + path + ": " + SystemMessage(GetLastError()));
  }
  HMODULE m = module_.get();
  // A throw from Resolve still destroys module_, which is a complete member by now.
  Resolve(m, path, "SetVYRCallBack", api_.SetVYRCallBack);
  Resolve(m, path, "VYR_LoadDB", api_.LoadDB);
  Resolve(m, path, "VYR_ProcessLoadDB", api_.ProcessLoadDB);
  Resolve(m, path, "VYR_DBPatternCount", api_.DBPatternCount);
  Resolve(m, path, "VYR_DBRecodCount", api_.DBRecodCount);
  Resolve(m, path, "VYR_ScanCount", api_.ScanCount);
  Resolve(m, path, "VYR_Scan", api_.Scan);
  Resolve(m, path, "VYR_ProcessScan", api_.ProcessScan);
  Resolve(m, path, "VYR_FileScan", api_.FileScan);
  Resolve(m, path, "VYR_ScanStop", api_.ScanStop);
  Resolve(m, path, "VYR_Repair", api_.Repair);
  Resolve(m, path, "VYR_AllRepair", api_.AllRepair);
  Resolve(m, path, "VYR_Restore", api_.Restore);
  Resolve(m, path, "VYR_Release", api_.Release);
  Resolve(m, path, "VYR_GetSKipData", api_.GetSKipData);
}

}  // namespace vyr::host
