#include "tools/vyrscan/console_stop.h"

#include <windows.h>

#include "tools/host/scan_events.h"

namespace vyr::host {

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ScanEvents::Get().Interrupt();
  return TRUE;  // the host ends by itself once the engine has stopped
}

}  // namespace

void InstallConsoleStop() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RemoveConsoleStop() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

}  // namespace vyr::host
