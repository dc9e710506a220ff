/* A DLL of our own that the tests load into a process (with sleeper.exe or
 * into the test itself) to find it again among the process's modules. */
#include <windows.h>

__declspec(dllexport) DWORD VyrTestModuleMarker(void) {
  return 0x56595221u;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
