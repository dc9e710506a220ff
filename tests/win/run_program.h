// A program of ours started as a real process, its standard output and error
// read through pipes of ours. Nothing else of this process, CTest's pipes
// above all, is handed down to it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/win/handles.h"

namespace vyr::test {

struct ProgramRun {
  bool started = false;
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

inline std::string ReadPipe(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// Starts `exe` with `args` in `currentFolder` (empty: this one's) and waits
// for it; an argument is quoted only when it needs it, so that a pattern
// reaches the program as a pattern would from a console. A program that
// runs past the time-out is ended and counts as not started.
inline ProgramRun RunProgram(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& currentFolder = {}, DWORD timeoutMs = 120000) {
  using win::UniqueHandle;
  ProgramRun run;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16)) return run;
  UniqueHandle outReader(outRead), outWriter(outWrite);
  if (!CreatePipe(&errRead, &errWrite, &inherit, 1 << 16)) return run;
  UniqueHandle errReader(errRead), errWriter(errWrite);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::string line = "\"" + exe + "\"";
  for (const std::string& arg : args) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    line += quote ? " \"" + arg + "\"" : " " + arg;
  }
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                      nullptr, currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup,
                      &info)) {
    return run;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  // Only the child holds the write ends now, so the reads end with it.
  outWriter.reset();
  errWriter.reset();
  if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), timeoutMs);
    return run;
  }
  run.started = true;
  GetExitCodeProcess(process.get(), &run.exitCode);
  run.out = ReadPipe(outReader.get());
  run.err = ReadPipe(errReader.get());
  return run;
}

}  // namespace vyr::test
