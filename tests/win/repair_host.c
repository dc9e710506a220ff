/* A host that repairs the first finding of a database and can end itself at
 * a given moment of the repair, as a host killed by its user would:
 *   repair_host.exe HOST_NAME MAIN_DB BACKUP_ROOT [KILL_AT]
 * KILL_AT n > 0 ends the process (exit code 99, no clean-up) inside the n-th
 * callback 4, the n-th item the repair is about to remove. Exit code 0 when
 * the repair ran through, 2 when the engine refused a step.
 *   repair_host.exe restore ARCHIVE
 * restores one backup archive and exits with what VYR_Restore returned (2
 * when the engine cannot be loaded), for a test to end it at a moment of its
 * own choosing. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "vyr/engine.h"

typedef void(VYR_CALL* SetCallbackFn)(EngineCallback, const char*);
typedef int(VYR_CALL* LoadFn)(int, const char*, const char*, const char*);
typedef int(VYR_CALL* IntFn)(void);
typedef int(VYR_CALL* RepairFn)(int, const char*);
typedef int(VYR_CALL* RestoreFn)(const char*);

static HANDLE finished;
static int killAt = 0;
static int removals = 0;

static void VYR_CALL OnEvent(int code, const char* text) {
  (void)text;
  if (code == VYR_CB_SCAN_FINISHED || code == VYR_CB_SCAN_STOPPED) SetEvent(finished);
  if (code == VYR_CB_REPAIR_ITEM && ++removals == killAt) TerminateProcess(GetCurrentProcess(), 99);
}

static int Restore(const char* archive) {
  HMODULE dll = LoadLibraryA("Engine.dll");
  if (!dll) return 2;
  RestoreFn restore = (RestoreFn)(void*)GetProcAddress(dll, "VYR_Restore");
  if (!restore) return 2;
  {
    /* Tells a waiting test that the restore begins now (the event is its). */
    char name[64];
    HANDLE ready;
    sprintf(name, "vyr_repair_host_restoring_%lu", (unsigned long)GetCurrentProcessId());
    ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (ready) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }
  return restore(archive);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "restore") == 0) return Restore(argv[2]);
  if (argc < 4) return 2;
  if (argc > 4) killAt = atoi(argv[4]);
  HMODULE dll = LoadLibraryA("Engine.dll");
  if (!dll) return 2;
  SetCallbackFn setCallback = (SetCallbackFn)(void*)GetProcAddress(dll, "SetVYRCallBack");
  LoadFn loadDb = (LoadFn)(void*)GetProcAddress(dll, "VYR_LoadDB");
  IntFn scan = (IntFn)(void*)GetProcAddress(dll, "VYR_Scan");
  RepairFn repair = (RepairFn)(void*)GetProcAddress(dll, "VYR_Repair");
  if (!setCallback || !loadDb || !scan || !repair) return 2;
  finished = CreateEventA(NULL, TRUE, FALSE, NULL);
  setCallback(OnEvent, argv[1]);
  if (loadDb(1, argv[2], "", "VYRTEST") != VYR_OK || !scan()) return 2;
  if (WaitForSingleObject(finished, 120000) != WAIT_OBJECT_0) return 2;
  const int result = repair(0, argv[3]);
  printf("repair result %d\n", result);
  return result == VYR_OK ? 0 : 2;
}
