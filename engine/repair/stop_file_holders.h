// Stopping the processes that keep a file loaded, so that it can be deleted.
#pragma once

#include <string_view>

namespace vyr {

// The box shown before explorer is stopped. The text is the system's own,
// Korean; it is kept in UTF-16 so that it reads as written whatever the
// system code page is.
inline constexpr wchar_t kExplorerStopMessage[] =
    L"악성코드 치료를 위해서 explorer.exe를 종료 합니다.";

// Stops every recorded process that has `path` loaded, from the records of
// the last running-process sweep (Engine().explorerRecord, processRecords).
// When explorer has it loaded, the user is told (message box, hostName in
// upper case as caption, waits for OK) and explorer alone is stopped in this
// call. Otherwise each process whose image or a module is `path` is stopped.
// A process that could be opened is marked terminated and not tried again;
// this process itself is never stopped. A recorded process that has ended
// since the sweep is left alone, and so is whatever process its id names now
// (the start time of the record tells them apart). Always true.
bool StopFileHolders(std::string_view path);

}  // namespace vyr
