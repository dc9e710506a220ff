/*
 * Appends bytes to the end of a file. AppendTextLine adds the line end and passes the result to
 * AppendToFile, which opens, locks, writes and closes on each call, so no handle is kept in
 * between.
 */
#include "engine/repair/text_line.h"

#include <string>

#include "engine/platform/platform.h"

namespace vyr {

bool AppendTextLine(std::string_view path, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return AppendToFile(path, line);
}

bool AppendToFile(std::string_view path, std::string_view line) {
  const std::string name(path);
  // CreateFileA would stop at an embedded NUL and open a different file.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (line.size() > MAXDWORD) return false;
  win::UniqueFile file(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LONG high = 0;
  const DWORD low = SetFilePointer(file.get(), 0, &high, FILE_END);
  // This value can also be the low half of a valid position, so the last error decides.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  const auto size = static_cast<DWORD>(line.size());
  const bool locked = LockFile(file.get(), low, static_cast<DWORD>(high), size, 0) != 0;
  DWORD written = 0;
  const bool ok = WriteFile(file.get(), line.data(), size, &written, nullptr) && written == size;
  if (locked) UnlockFile(file.get(), low, static_cast<DWORD>(high), size, 0);
  return ok;
}

}  // namespace vyr
