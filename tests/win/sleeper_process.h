// Test programs of ours started as real processes: sleeper.exe, which loads
// the DLLs it is given (test_module.dll, say) and sleeps until it is stopped.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/platform/platform.h"

namespace vyr::test {

using win::UniqueHandle;

inline std::string BinFolder() {
  const std::string self = platform::ModuleFileName(nullptr);
  return self.substr(0, self.find_last_of('\\'));
}
inline std::string SleeperPath() {
  return BinFolder() + "\\sleeper.exe";
}
inline std::string TestModulePath() {
  return BinFolder() + "\\test_module.dll";
}

// A sleeper.exe of ours. Start waits until it has loaded its DLLs (it sets
// the event named after its process id); Stop ends it by its handle.
class Sleeper {
 public:
  ~Sleeper() { Stop(); }

  bool Start(const std::vector<std::string>& args) { return Start(SleeperPath(), args); }

  // The same with another sleeper program (the other bitness's, say).
  bool Start(const std::string& exe, const std::vector<std::string>& args) {
    std::string line = "\"" + exe + "\"";
    for (const std::string& arg : args) line += " \"" + arg + "\"";
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Detached: it must not hold the test runner's output pipes.
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
      return Fail("CreateProcess failed with error " + std::to_string(GetLastError()));
    }
    process_.reset(info.hProcess);
    UniqueHandle thread(info.hThread);
    id_ = info.dwProcessId;
    const std::string eventName = "vyr_sleeper_ready_" + std::to_string(id_);
    UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    if (!ready) return Fail("CreateEvent failed with error " + std::to_string(GetLastError()));
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      return Fail("ResumeThread failed with error " + std::to_string(GetLastError()));
    }
    HANDLE waits[] = {ready.get(), process_.get()};
    const DWORD started = GetTickCount();
    switch (WaitForMultipleObjects(2, waits, FALSE, 60000)) {
      case WAIT_OBJECT_0:
        return true;
      case WAIT_OBJECT_0 + 1: {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return Fail(exe + " ended with exit code " + std::to_string(code) + " after " +
                    std::to_string(GetTickCount() - started) + " ms, before it was ready");
      }
      default:
        return Fail(exe + " was not ready within 60 s");
    }
  }

  // Why the last Start failed, for the test's message.
  const std::string& Failure() const { return failure_; }

  // Waits for a sleeper that ends by itself, and lets go of it, so that its
  // id no longer names a process.
  bool WaitForExit() {
    if (!process_ || WaitForSingleObject(process_.get(), 60000) != WAIT_OBJECT_0) return false;
    process_.reset();
    return true;
  }

  void Stop() {
    if (!process_) return;
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 30000);
    process_.reset();
  }

  DWORD id() const { return id_; }

  bool Running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }
  // Stopping is asynchronous; give it time to end before calling it running.
  bool Ended() const {
    return process_ && WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0;
  }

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
