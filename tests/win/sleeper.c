/* A helper process for the Windows tests that need a running program of
 * their own (process and module enumeration, process scan, stopping a
 * process that holds a file).
 *
 *   sleeper.exe [seconds|-] [dll ...]
 *
 * Loads each DLL with LoadLibraryA, then sleeps for the given number of
 * seconds ("-" or nothing: until it is killed) and exits with 0. A DLL that
 * does not load makes it exit at once with code 3; a bad number of seconds
 * with code 2.
 *
 * Readiness: when an event named "vyr_sleeper_ready_<its own process id in
 * decimal>" exists once the DLLs are loaded, it is set. A test starts the
 * sleeper suspended, creates that event, resumes it and waits for the event
 * or the process, whichever comes first. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  DWORD milliseconds = INFINITE;
  int first = 1;
  if (argc > 1) {
    first = 2;
    if (argv[1][0] != '-' || argv[1][1] != '\0') {
      char* end = NULL;
      unsigned long seconds = strtoul(argv[1], &end, 10);
      if (end == argv[1] || *end != '\0' || seconds > 86400ul) return 2;
      milliseconds = (DWORD)(seconds * 1000ul);
    }
  }
  for (int i = first; i < argc; ++i) {
    if (!LoadLibraryA(argv[i])) return 3;
  }

  char name[64];
  snprintf(name, sizeof name, "vyr_sleeper_ready_%lu", (unsigned long)GetCurrentProcessId());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  Sleep(milliseconds);
  return 0;
}
