// A host that unloads Engine.dll as early as the engine allows, many times in
// a row: right after a scan's finishing callback returns, right after a stop,
// while a scan still runs, and after starting the next call at once. Any
// crash ends the program with exit code 3 (no debugger); a reference the
// engine keeps on itself after its threads ended, or a missing finishing
// callback, fails it with 1; so do handles that the loads left behind. Exit
// code 0 = pass.
//   unload_stress_test.exe [ROUNDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/db/db_writer.h"
#include "handle_count.h"
#include "vyr/engine.h"

namespace {

// The host name names the engine's temporary files: one of its own per run,
// so that runs side by side do not share them.
std::string g_hostName;

struct Api {
  decltype(&::SetVYRCallBack) SetVYRCallBack = nullptr;
  decltype(&::VYR_LoadDB) LoadDB = nullptr;
  decltype(&::VYR_ProcessLoadDB) ProcessLoadDB = nullptr;
  decltype(&::VYR_Scan) Scan = nullptr;
  decltype(&::VYR_ProcessScan) ProcessScan = nullptr;
  decltype(&::VYR_ScanStop) ScanStop = nullptr;
  decltype(&::VYR_Release) Release = nullptr;
};

int g_failures = 0;
int g_loads = 0;
void Fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++g_failures;
}

// Set by the callback for the finishing codes; waited for by the host.
HANDLE g_finished = nullptr;
volatile LONG g_lastCode = -1;
char g_lastText[64];  // the finishing callback's text, copied while valid
volatile LONG g_records = 0;

void VYR_CALL OnEvent(int code, const char* text) {
  if (code == VYR_CB_RECORD) InterlockedIncrement(&g_records);
  if (code == VYR_CB_SCAN_FINISHED || code == VYR_CB_SCAN_STOPPED ||
      code == VYR_CB_PROCESS_FINISHED || code == VYR_CB_PROCESS_STOPPED) {
    lstrcpynA(g_lastText, text, sizeof g_lastText);
    InterlockedExchange(&g_lastCode, code);
    SetEvent(g_finished);  // from here on, the host may unload the library
  }
}

// A crash in any thread, the engine's included, ends the run at once with
// its own exit code instead of starting Wine's debugger.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "FAIL: crash, exception %08lx at %p\n", info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

class Session {
 public:
  explicit Session(const std::string& dllPath) {
    dll_ = LoadLibraryA(dllPath.c_str());
    ++g_loads;
    if (!dll_) {
      Fail("cannot load " + dllPath);
      return;
    }
    api_.SetVYRCallBack = Resolve<decltype(api_.SetVYRCallBack)>("SetVYRCallBack");
    api_.LoadDB = Resolve<decltype(api_.LoadDB)>("VYR_LoadDB");
    api_.ProcessLoadDB = Resolve<decltype(api_.ProcessLoadDB)>("VYR_ProcessLoadDB");
    api_.Scan = Resolve<decltype(api_.Scan)>("VYR_Scan");
    api_.ProcessScan = Resolve<decltype(api_.ProcessScan)>("VYR_ProcessScan");
    api_.ScanStop = Resolve<decltype(api_.ScanStop)>("VYR_ScanStop");
    api_.Release = Resolve<decltype(api_.Release)>("VYR_Release");
    api_.SetVYRCallBack(OnEvent, g_hostName.c_str());
  }
  ~Session() { Unload(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return dll_ != nullptr; }
  const Api& api() const { return api_; }
  void Unload() {
    if (dll_) FreeLibrary(dll_);
    dll_ = nullptr;
  }

 private:
  template <class Fn>
  Fn Resolve(const char* name) {
    FARPROC p = GetProcAddress(dll_, name);
    if (!p) {
      Fail(std::string("export missing: ") + name);
      std::exit(1);
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
  }

  HMODULE dll_ = nullptr;
  Api api_;
};

bool WaitForFinish(const char* what, LONG expectedCode) {
  if (WaitForSingleObject(g_finished, 60000) != WAIT_OBJECT_0) {
    Fail(std::string(what) + ": no finishing callback within 60 s");
    return false;
  }
  if (expectedCode >= 0 && g_lastCode != expectedCode) {
    Fail(std::string(what) + ": finishing code " + std::to_string(g_lastCode) + " (\"" +
         g_lastText + "\"), expected " + std::to_string(expectedCode));
    return false;
  }
  return true;
}

// Once the host has let go and every scan thread has ended, no reference
// may remain: the library must leave the process.
bool WaitUntilUnloaded(const char* what) {
  for (int i = 0; i < 1000; ++i) {
    if (!GetModuleHandleA("Engine.dll")) return true;
    Sleep(10);
  }
  Fail(std::string(what) + ": Engine.dll is still loaded 10 s after the host freed it");
  return false;
}

struct Paths {
  std::string dll, mainDb, processDb;
};

bool LoadMain(const Session& s, const Paths& p) {
  if (s.api().LoadDB(1, p.mainDb.c_str(), "", "") != VYR_OK) {
    Fail("VYR_LoadDB refused " + p.mainDb);
    return false;
  }
  return true;
}

// Scan, and unload the moment the finishing callback has returned.
void ScanThenUnload(const Paths& p) {
  Session s(p.dll);
  if (!s.ok() || !LoadMain(s, p)) return;
  ResetEvent(g_finished);
  if (!s.api().Scan()) return Fail("VYR_Scan did not start");
  if (!WaitForFinish("scan, unload", VYR_CB_SCAN_FINISHED)) return;
  s.Unload();
  WaitUntilUnloaded("scan, unload");
}

// Stop at once, wait for the stop callback, unload.
void StopThenUnload(const Paths& p) {
  Session s(p.dll);
  if (!s.ok() || !LoadMain(s, p)) return;
  ResetEvent(g_finished);
  if (!s.api().Scan()) return Fail("VYR_Scan did not start");
  s.api().ScanStop();
  if (!WaitForFinish("stop, unload", VYR_CB_SCAN_STOPPED)) return;
  s.Unload();
  WaitUntilUnloaded("stop, unload");
}

// Stop and unload before the stop callback has come: the scan thread's own
// reference keeps the engine until it has ended.
void StopAndUnloadAtOnce(const Paths& p) {
  Session s(p.dll);
  if (!s.ok() || !LoadMain(s, p)) return;
  ResetEvent(g_finished);
  if (!s.api().Scan()) return Fail("VYR_Scan did not start");
  s.api().ScanStop();
  s.Unload();
  if (!WaitForFinish("stop and unload at once", VYR_CB_SCAN_STOPPED)) return;
  WaitUntilUnloaded("stop and unload at once");
}

// VYR_Release while the scan runs: it stops the scan and waits for it.
void ReleaseDuringScan(const Paths& p) {
  Session s(p.dll);
  if (!s.ok() || !LoadMain(s, p)) return;
  ResetEvent(g_finished);
  if (!s.api().Scan()) return Fail("VYR_Scan did not start");
  s.api().Release();
  if (WaitForSingleObject(g_finished, 0) != WAIT_OBJECT_0) {
    return Fail("VYR_Release returned before the scan's finishing callback");
  }
  s.Unload();
  WaitUntilUnloaded("release during a scan");
}

// The next scan started from the host's thread the moment the last one's
// callback has returned, three times; then unload.
void NextScanAtOnce(const Paths& p) {
  Session s(p.dll);
  if (!s.ok() || !LoadMain(s, p)) return;
  for (int i = 0; i < 3; ++i) {
    ResetEvent(g_finished);
    if (!s.api().Scan()) return Fail("VYR_Scan did not start");
    if (!WaitForFinish("next scan at once", VYR_CB_SCAN_FINISHED)) return;
  }
  s.Unload();
  WaitUntilUnloaded("next scan at once");
}

// The process scan, unloaded the moment it has finished.
void ProcessScanThenUnload(const Paths& p) {
  Session s(p.dll);
  if (!s.ok()) return;
  if (s.api().ProcessLoadDB(p.processDb.c_str(), "") != VYR_OK) {
    return Fail("VYR_ProcessLoadDB refused " + p.processDb);
  }
  ResetEvent(g_finished);
  if (!s.api().ProcessScan()) return Fail("VYR_ProcessScan did not start");
  if (!WaitForFinish("process scan, unload", VYR_CB_PROCESS_FINISHED)) return;
  s.Unload();
  WaitUntilUnloaded("process scan, unload");
}

std::string TempFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
}

std::string FolderOfThisProgram() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path(buffer, n);
  return path.substr(0, path.find_last_of("\\/") + 1);
}

bool WriteDatabases(const Paths& p) {
  vyr::db::DatabaseContents main;
  for (int i = 0; i < 40; ++i) {
    main.records.push_back("Stress.Record" + std::to_string(i) +
                           "\x01"
                           "1\x01"
                           "11000Software\\VyrUnloadStress-no-such-key-" +
                           std::to_string(i));
  }
  main.patternCount = static_cast<int32_t>(main.records.size()) - 1;
  main.recordCount = static_cast<int32_t>(main.records.size());
  vyr::db::DatabaseContents process;
  process.records = {
      "Stress.Digest\x01x\x01"
      "0123456789abcdef0123456789abcdef"};
  return vyr::db::WriteDatabaseFile(p.mainDb, main) &&
         vyr::db::WriteDatabaseFile(p.processDb, process);
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(OnCrash);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Paths p;
  p.dll = FolderOfThisProgram() + "Engine.dll";
  g_hostName = "vyr_unload_stress_" + std::to_string(GetCurrentProcessId());
  const std::string tag = TempFolder() + g_hostName;
  p.mainDb = tag + "_main.db";
  p.processDb = tag + "_process.db";
  if (!WriteDatabases(p)) {
    std::fprintf(stderr, "cannot write the databases at %s\n", tag.c_str());
    return 1;
  }

  struct Scenario {
    const char* name;
    void (*run)(const Paths&);
    int rounds;
  };
  const Scenario scenarios[] = {
      {"scan, unload", ScanThenUnload, rounds * 4},
      {"stop, unload", StopThenUnload, rounds},
      {"stop and unload at once", StopAndUnloadAtOnce, rounds},
      {"release during a scan", ReleaseDuringScan, rounds},
      {"next scan at once", NextScanAtOnce, rounds / 2},
      {"process scan, unload", ProcessScanThenUnload, rounds / 4},
  };
  // What the host sets up on its first loads is not counted.
  for (int i = 0; i < 5; ++i) ScanThenUnload(p);
  const int handlesBefore = vyr::test::OwnHandleCount();
  for (const Scenario& s : scenarios) {
    const int before = g_failures;
    for (int i = 0; i < s.rounds && g_failures == before; ++i) s.run(p);
    std::printf("%-26s %4d rounds %s\n", s.name, s.rounds, g_failures == before ? "ok" : "FAILED");
  }
  // A few handles of slack for the host and Wine; each load used to leave
  // two (a thread's and an event).
  const int handlesAfter = vyr::test::OwnHandleCount();
  std::printf("%d loads, %d handles before, %d after\n", g_loads, handlesBefore, handlesAfter);
  if (handlesBefore <= 0 || handlesAfter > handlesBefore + 8) {
    Fail("the loads left handles behind");
  }
  DeleteFileA(p.mainDb.c_str());
  DeleteFileA(p.processDb.c_str());
  if (g_records == 0) Fail("no record was ever announced: the scans did not run");
  if (g_failures == 0) std::printf("unload stress: all rounds passed\n");
  return g_failures ? 1 : 0;
}
