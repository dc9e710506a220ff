// Which process an id names. An id names a process only while it runs: once
// the process ends, the system hands the id to a process it starts later
// (Wine to the very next one). The start time tells the two apart.
#pragma once

#include <cstdint>

#include "common/win/handles.h"
#include "engine/platform/platform.h"

namespace vyr::platform {

// When the process started (FILETIME ticks); 0 when the system does not
// tell (the process cannot be opened for it, or the system keeps no times).
uint64_t ProcessStartTime(DWORD processId);

// Opens the process of `processId` for `access`, but only while it is the
// process that started at `startTime`; null otherwise (it ended, and the id
// may name another process now). A start time of 0 (not known) accepts any
// process of the id. The handle pins the process, so what is done with it
// reaches the process that was checked.
win::UniqueHandle OpenSameProcess(DWORD processId, uint64_t startTime, DWORD access);

}  // namespace vyr::platform
