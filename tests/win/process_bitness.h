// The sleeper and test module of the other bitness, which the build puts
// beside this tree's own (sleeper64.exe and test_module64.dll in the 32-bit
// tree, sleeper32.exe and test_module32.dll in the 64-bit one): a process of
// either kind for the engine to meet under WOW64.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sleeper_process.h"

namespace vyr::test {

inline const char* OtherBits() {
  return sizeof(void*) == 8 ? "32" : "64";
}
inline std::string OtherSleeperPath() {
  return BinFolder() + "\\sleeper" + OtherBits() + ".exe";
}
inline std::string OtherTestModulePath() {
  return BinFolder() + "\\test_module" + OtherBits() + ".dll";
}

// A sleeper of either bitness, started as Sleeper starts its own: suspended,
// with the readiness event made before it runs.
class AnySleeper {
 public:
  ~AnySleeper() { Stop(); }

  bool Start(const std::string& exe, const std::vector<std::string>& args) {
    std::string line = "\"" + exe + "\"";
    for (const std::string& arg : args) line += " \"" + arg + "\"";
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
      return Fail("CreateProcess of " + exe + " failed with error " +
                  std::to_string(GetLastError()));
    }
    process_.reset(info.hProcess);
    const UniqueHandle thread(info.hThread);
    id_ = info.dwProcessId;
    const std::string eventName = "vyr_sleeper_ready_" + std::to_string(id_);
    const UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    if (!ready || ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      return Fail("the sleeper could not be resumed: error " + std::to_string(GetLastError()));
    }
    HANDLE waits[] = {ready.get(), process_.get()};
    switch (WaitForMultipleObjects(2, waits, FALSE, 60000)) {
      case WAIT_OBJECT_0:
        return true;
      case WAIT_OBJECT_0 + 1: {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return Fail(exe + " ended with exit code " + std::to_string(code) + " before it was ready");
      }
      default:
        return Fail(exe + " was not ready within 60 s");
    }
  }

  const std::string& Failure() const { return failure_; }

  void Stop() {
    if (!process_) return;
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 30000);
    process_.reset();
  }

  DWORD id() const { return id_; }

 private:
  bool Fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }

  UniqueHandle process_;
  DWORD id_ = 0;
  std::string failure_;
};

}  // namespace vyr::test
