#include "engine/repair/stop_file_holders.h"

#include <string>
#include <utility>

#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/handles.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/platform/process_identity.h"

namespace vyr {

namespace {

using win::UniqueHandle;

// Nobody reads the exit code of a process stopped here.
constexpr UINT kStoppedExitCode = 1;
// TerminateProcess only starts the ending; a process stuck in the kernel must
// not hold the repair for ever.
constexpr DWORD kExitWaitMs = 10000;
constexpr DWORD kExplorerPauseMs = 1000;
constexpr DWORD kProcessPauseMs = 500;

void TellUserExplorerStops() {
  const std::wstring caption = win::Widen(ToUpper(Engine().hostName));
  MessageBoxW(nullptr, kExplorerStopMessage, caption.c_str(), MB_OK);
}

// The recorded process itself, opened to be stopped; null once it has ended,
// whatever process its id names now.
UniqueHandle OpenRecorded(const ProcessRecord& record) {
  const DWORD id = record.processId;
  if (id == 0 || id == GetCurrentProcessId()) return {};
  UniqueHandle process =
      platform::OpenSameProcess(id, record.startTime, PROCESS_TERMINATE | SYNCHRONIZE);
  // Some processes grant termination alone; without SYNCHRONIZE the wait
  // fails at once and the pause after it is all the time the ending gets.
  if (!process) process = platform::OpenSameProcess(id, record.startTime, PROCESS_TERMINATE);
  return process;
}

// Stops the opened process of a record and marks the record, whether or not
// the termination then succeeded.
void Stop(UniqueHandle process, ProcessRecord& record, DWORD pauseMs) {
  if (TerminateProcess(process.get(), kStoppedExitCode)) {
    WaitForSingleObject(process.get(), kExitWaitMs);
  }
  process.reset();
  record.terminated = 1;
  Sleep(pauseMs);
}

void StopProcess(ProcessRecord& record, DWORD pauseMs) {
  if (UniqueHandle process = OpenRecorded(record)) Stop(std::move(process), record, pauseMs);
}

bool Holds(const ProcessRecord& record, const std::string& path) {
  for (const std::string& module : record.modules) {
    if (EqualsNoCase(module, path)) return true;
  }
  return false;
}

}  // namespace

bool StopFileHolders(std::string_view path) {
  EngineState& e = Engine();
  const std::string wanted = ToLower(path);
  // A process the sweep could not read has an empty image path: an empty path
  // would name every such process.
  if (wanted.empty()) return true;

  // An explorer that has ended since the sweep holds nothing: no message.
  if (e.explorerRecord && !e.explorerRecord->terminated && Holds(*e.explorerRecord, wanted)) {
    if (UniqueHandle explorer = OpenRecorded(*e.explorerRecord)) {
      TellUserExplorerStops();
      Stop(std::move(explorer), *e.explorerRecord, kExplorerPauseMs);
      return true;
    }
  }

  for (ProcessRecord& record : e.processRecords) {
    if (record.terminated) continue;
    if (EqualsNoCase(record.imagePath, wanted)) StopProcess(record, kProcessPauseMs);
    // One more attempt per further module entry of the file, until one got
    // hold of the process: once it is stopped, its id may already name
    // another process.
    for (const std::string& module : record.modules) {
      if (record.terminated) break;
      if (EqualsNoCase(module, wanted)) StopProcess(record, kProcessPauseMs);
    }
  }
  return true;
}

}  // namespace vyr
