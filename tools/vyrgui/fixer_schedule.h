// fixer.exe for the next start of Windows: a RunOnce value of the user,
// which Windows runs once at the next logon and then removes.
#pragma once

#include <string>

namespace vyr::gui {

struct FixerSchedule {
  bool scheduled = false;
  std::string command;  // the RunOnce data
  std::string error;    // why it could not be scheduled (UTF-8)
  bool fixerMissing = false;
};

// Schedules "<folder of this program>\fixer.exe" hostName.
FixerSchedule ScheduleFixer(const char* hostName);

}  // namespace vyr::gui
