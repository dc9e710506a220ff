#include "engine/platform/process_helper.h"

#include <new>
#include <string>

#include "common/win/handles.h"

namespace vyr::platform {

namespace {

using win::UniqueHandle;

constexpr DWORD kPipeBytes = 1u << 16;
constexpr DWORD kPollMs = 5;

// The folder of the module that holds this function, with its backslash.
std::wstring OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnFolder), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return path;
}

struct Started {
  UniqueHandle process;
  UniqueHandle output;  // the read end of its standard output
};

std::optional<Started> Start(const std::wstring& program) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, kPipeBytes)) return std::nullopt;
  Started started;
  started.output.reset(read);
  const UniqueHandle writeEnd(write);
  if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return std::nullopt;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  std::wstring commandLine = L"\"" + program + L"\"";
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
  PROCESS_INFORMATION info{};
  // The full path as the program to run: CreateProcess then searches nowhere.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, folder.c_str(), &startup, &info)) {
    return std::nullopt;
  }
  started.process.reset(info.hProcess);
  const UniqueHandle thread(info.hThread);
  return started;
}

// Everything the program writes until it ends; nothing when it takes too
// long or writes too much (it is ended then).
std::optional<std::string> Collect(const Started& started, DWORD timeLimitMs) {
  std::string text;
  const DWORD begun = GetTickCount();
  while (GetTickCount() - begun < timeLimitMs) {
    DWORD available = 0;
    const bool open =
        PeekNamedPipe(started.output.get(), nullptr, 0, nullptr, &available, nullptr) != 0;
    if (open && available > 0) {
      if (text.size() + available > kListingBytes) break;
      const std::size_t at = text.size();
      text.resize(at + available);
      DWORD got = 0;
      if (!ReadFile(started.output.get(), text.data() + at, available, &got, nullptr)) break;
      text.resize(at + got);
      continue;
    }
    // Nothing waiting. Once the program has ended, all it wrote is in the
    // pipe: read what is left, then the listing is complete. (A process that
    // inherited the write end may keep the pipe open after it.)
    if (WaitForSingleObject(started.process.get(), kPollMs) == WAIT_OBJECT_0) {
      if (PeekNamedPipe(started.output.get(), nullptr, 0, nullptr, &available, nullptr) &&
          available > 0) {
        continue;
      }
      DWORD code = 1;
      if (!GetExitCodeProcess(started.process.get(), &code) || code != 0) return std::nullopt;
      return text;
    }
  }
  TerminateProcess(started.process.get(), 1);
  WaitForSingleObject(started.process.get(), 1000);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ListedProcess>> RunProcessHelper(std::wstring_view fileName,
                                                           DWORD timeLimitMs) {
  try {
    const std::wstring folder = OwnFolder();
    if (folder.empty() || fileName.empty() || fileName.find_first_of(L"\\/:") != fileName.npos) {
      return std::nullopt;
    }
    const std::optional<Started> started = Start(folder + std::wstring(fileName));
    if (!started) return std::nullopt;
    const std::optional<std::string> text = Collect(*started, timeLimitMs);
    if (!text) return std::nullopt;
    return ReadProcessListing(*text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vyr::platform
