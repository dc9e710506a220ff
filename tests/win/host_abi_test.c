/* A host program in plain C: loads Engine.dll at run time, finds every export
 * by its undecorated name and calls them in the host's calling order, checking
 * the results the engine documents when nothing is loaded. Exit code 0 = pass. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "vyr/engine.h"

/* Calls the engine as a host would: addresses come from GetProcAddress and are used through the
   function pointer types declared here. A missing export ends the run before the first engine
   call, since a later step would jump through a null pointer. Two counters carry the results:
   failures decides the exit code, and callbacks counts what the engine reports through OnEvent.
   The calls depend on their order, because callbacks is compared and cleared at fixed points. */
static int failures = 0;
/* A failed check is counted and the run goes on, so one run shows them all. The do/while (0) makes
   the macro a single statement that takes a semicolon, even under an unbraced if. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static int callbacks = 0;
static void VYR_CALL OnEvent(int code, const char* text) {
  (void)code;
  (void)text;
  ++callbacks;
}

/* These types must repeat the engine's calling convention and parameters exactly. The casts in
   main keep the compiler from comparing them, so a mismatch would only show at run time. */
typedef void(VYR_CALL* SetCallbackFn)(EngineCallback, const char*);
typedef int(VYR_CALL* LoadFn)(int, const char*, const char*, const char*);
typedef int(VYR_CALL* ProcessLoadFn)(const char*, const char*);
typedef int(VYR_CALL* IntFn)(void);
typedef FindingReport*(VYR_CALL* FileScanFn)(const char*);
typedef int(VYR_CALL* RepairFn)(int, const char*);
typedef int(VYR_CALL* RestoreFn)(const char*);
typedef void(VYR_CALL* VoidFn)(void);
typedef const char*(VYR_CALL* SkipFn)(const char*);

/* Returns null for a missing export but also counts it, so main can look up every name and list
   all the missing ones before it gives up. */
static FARPROC Need(HMODULE dll, const char* name) {
  FARPROC p = GetProcAddress(dll, name);
  if (!p) {
    fprintf(stderr, "export missing: %s\n", name);
    ++failures;
  }
  return p;
}

int main(void) {
  HMODULE dll = LoadLibraryA("Engine.dll");
  if (!dll) {
    fprintf(stderr, "Engine.dll not loaded (error %lu)\n", GetLastError());
    return 1;
  }
  SetCallbackFn setCallback = (SetCallbackFn)Need(dll, "SetVYRCallBack");
  LoadFn loadDb = (LoadFn)Need(dll, "VYR_LoadDB");
  ProcessLoadFn processLoadDb = (ProcessLoadFn)Need(dll, "VYR_ProcessLoadDB");
  IntFn patternCount = (IntFn)Need(dll, "VYR_DBPatternCount");
  IntFn recordCount = (IntFn)Need(dll, "VYR_DBRecodCount");
  IntFn scanCount = (IntFn)Need(dll, "VYR_ScanCount");
  IntFn scan = (IntFn)Need(dll, "VYR_Scan");
  IntFn processScan = (IntFn)Need(dll, "VYR_ProcessScan");
  FileScanFn fileScan = (FileScanFn)Need(dll, "VYR_FileScan");
  IntFn scanStop = (IntFn)Need(dll, "VYR_ScanStop");
  RepairFn repair = (RepairFn)Need(dll, "VYR_Repair");
  IntFn allRepair = (IntFn)Need(dll, "VYR_AllRepair");
  RestoreFn restore = (RestoreFn)Need(dll, "VYR_Restore");
  VoidFn release = (VoidFn)Need(dll, "VYR_Release");
  SkipFn skipData = (SkipFn)Need(dll, "VYR_GetSKipData");
  if (failures) return 1;

  setCallback(OnEvent, "HostTest");
  setCallback(OnEvent, NULL); /* null texts are empty texts */
  setCallback(OnEvent, "HostTest");

  CHECK(processLoadDb("", "") == VYR_OK); /* empty path: state reset, nothing loaded */
  CHECK(processLoadDb(NULL, NULL) == VYR_OK);
  CHECK(loadDb(0, "C:\\no\\such\\main.db", "", "") == VYR_CANNOT_OPEN);
  CHECK(loadDb(1, NULL, NULL, NULL) == VYR_CANNOT_OPEN);
  /* The failed loads above must leave nothing behind in the counts. */
  CHECK(patternCount() == 0);
  CHECK(recordCount() == 0);
  CHECK(scanCount() == 0);

  CHECK(scan() == 0); /* no main database */
  CHECK(fileScan("C:\\windows\\notepad.exe") == NULL);
  CHECK(fileScan(NULL) == NULL);
  CHECK(repair(0, "C:\\backup") == VYR_NOT_AVAILABLE);
  CHECK(repair(-1, NULL) == VYR_NOT_AVAILABLE);
  CHECK(allRepair() == VYR_OK);

  CHECK(scanStop() == 1);
  CHECK(scanStop() == 1);
  CHECK(restore(NULL) == 0);
  /* The count has run since the first setCallback, so 1 also shows that the loads, scans, repairs
     and stops reported nothing. */
  CHECK(callbacks == 1); /* the restore says why it put nothing back */
  callbacks = 0;
  {
    const char* text = skipData("C:\\no\\such\\skip.dat");
    /* No data is an empty text, not a null pointer. The null test comes first so that text[0] is
       read only through a real pointer. */
    CHECK(text != NULL && text[0] == '\0');
    text = skipData(NULL);
    CHECK(text != NULL && text[0] == '\0');
  }
  /* The second call finds the engine already released and must do no harm. */
  release();
  release();
  CHECK(callbacks == 0); /* nothing here reports */
  (void)processScan;

  FreeLibrary(dll); /* unloading releases again, harmlessly */
  if (failures == 0) printf("host ABI: all checks passed\n");
  return failures ? 1 : 0;
}
