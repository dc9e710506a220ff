/* vyr-sample-idle.exe: the running program of the sample threats. It does
 * nothing but sleep, for the number of seconds given (default 600, at most a
 * day), and then exits, so a forgotten copy ends by itself.
 *   vyr-sample-idle.exe [SECONDS [READY_FILE]]
 * READY_FILE, when given, is created (empty) once the program runs, so that
 * whoever started it can wait until Windows lists it. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  unsigned long seconds = argc > 1 ? strtoul(argv[1], NULL, 10) : 600;
  if (seconds > 86400) seconds = 86400;
  if (argc > 2) {
    HANDLE ready =
        CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  Sleep(seconds * 1000);
  return 0;
}
