#include "engine/repair/text_line.h"

#include <string>

#include "engine/platform/platform.h"

namespace vyr {

void AppendTextLine(std::string_view path, std::string_view text) {
  const std::string name(path);
  std::string line(text);
  line += "\r\n";
  platform::UniqueFile file(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  LONG high = 0;
  const DWORD low = SetFilePointer(file.get(), 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return;
  const auto size = static_cast<DWORD>(line.size());
  const bool locked = LockFile(file.get(), low, static_cast<DWORD>(high), size, 0) != 0;
  DWORD written = 0;
  WriteFile(file.get(), line.data(), size, &written, nullptr);
  if (locked) UnlockFile(file.get(), low, static_cast<DWORD>(high), size, 0);
}

}  // namespace vyr
