/*
 * Registers the fixer program beside the running one to start at the user's next logon, and works
 * out where the fix script of a host lies. ScheduleFixer does not throw for a missing fixer or a
 * registry failure but reports either in the returned struct.
 */
#include "tools/host/fixer_schedule.h"

#include <optional>

#include "common/fix_script.h"
#include "common/win/handles.h"
#include "tools/host/engine_library.h"

namespace vyr::host {

FixerSchedule ScheduleFixer(const std::string& hostName) {
  FixerSchedule schedule;
  const std::string exe = ExecutablePath();
  schedule.fixerPath = (exe.empty() ? std::string(".") : FolderOf(exe)) + "\\fixer.exe";
  if (GetFileAttributesA(schedule.fixerPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    schedule.fixerMissing = true;
    return schedule;
  }
  // The quotes keep a folder name with spaces within the program path.
  schedule.command = "\"" + schedule.fixerPath + "\" " + hostName;
  HKEY raw = nullptr;
  // This opens the key when it exists already. Setting the value then replaces an earlier one, so
  // scheduling twice leaves one run.
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &raw, nullptr);
  const win::UniqueKey key(status == ERROR_SUCCESS ? raw : nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key.get(), kRunOnceValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(schedule.command.c_str()),
                            static_cast<DWORD>(schedule.command.size() + 1));
  }
  schedule.status = status;
  schedule.scheduled = status == ERROR_SUCCESS;
  return schedule;
}

std::string FixScriptPath(const std::string& hostName) {
  const std::optional<std::string> name = FixScriptFileName(hostName);
  if (!name) return {};
  std::string folder(MAX_PATH, '\0');
  // When the buffer is too small, n is the needed size with the terminating null, so the second
  // attempt has room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const UINT n = GetSystemDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0) return {};
    if (n < folder.size()) {
      folder.resize(n);
      return folder + "\\" + *name;
    }
    folder.assign(n, '\0');
  }
  return {};
}

}  // namespace vyr::host
