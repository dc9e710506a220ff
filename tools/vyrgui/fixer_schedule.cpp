/*
 * Builds the quoted command line for the fixer.exe beside the running program and stores it as a
 * per-user RunOnce value; scheduled is set in the result only after the registry write has
 * succeeded.
 */
#include "tools/vyrgui/fixer_schedule.h"

#include <windows.h>

#include "common/win/handles.h"
#include "tools/host/engine_library.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kRunOnceValue[] = "VyrFixer";

}  // namespace

FixerSchedule ScheduleFixer(const char* hostName) {
  FixerSchedule schedule;
  const std::string exe = host::ExecutablePath();
  const std::string fixer = (exe.empty() ? std::string(".") : host::FolderOf(exe)) + "\\fixer.exe";
  // The file is checked first, so that no RunOnce value is left pointing at a program that is not
  // there; error then holds just the path.
  if (GetFileAttributesA(fixer.c_str()) == INVALID_FILE_ATTRIBUTES) {
    schedule.fixerMissing = true;
    schedule.error = AnsiToUtf8(fixer);
    return schedule;
  }
  schedule.command = "\"" + fixer + "\" " + hostName;
  HKEY raw = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &raw, nullptr);
  win::UniqueKey key(status == ERROR_SUCCESS ? raw : nullptr);
  if (status == ERROR_SUCCESS) {
    // REG_SZ data includes its terminating zero, hence size() + 1.
    status = RegSetValueExA(key.get(), kRunOnceValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(schedule.command.c_str()),
                            static_cast<DWORD>(schedule.command.size() + 1));
  }
  if (status != ERROR_SUCCESS) {
    schedule.error = std::string("HKCU\\") + kRunOnceKey + "\\" + kRunOnceValue + ": " +
                     AnsiToUtf8(host::SystemMessage(static_cast<DWORD>(status)));
    return schedule;
  }
  schedule.scheduled = true;
  return schedule;
}

}  // namespace vyr::gui
