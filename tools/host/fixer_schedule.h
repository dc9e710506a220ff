// fixer.exe for the next start of Windows: a RunOnce value of the user,
// which Windows runs once at the next logon and then removes. Every host
// schedules it the same way, under the same value name.
#pragma once

#include <windows.h>

#include <string>

namespace vyr::host {

inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* kRunOnceValue = "VyrFixer";

struct FixerSchedule {
  bool scheduled = false;
  std::string fixerPath;        // fixer.exe beside the running program
  bool fixerMissing = false;    // there is no such file
  std::string command;          // the RunOnce data
  LONG status = ERROR_SUCCESS;  // the registry's answer when the value could not be written
};

// Schedules "<folder of this program>\fixer.exe" hostName.
FixerSchedule ScheduleFixer(const std::string& hostName);

// Where the engine writes the fix script of a host: the system directory
// and the script's name (common/fix_script.h); empty for a host name that
// is no plain file name.
std::string FixScriptPath(const std::string& hostName);

}  // namespace vyr::host
