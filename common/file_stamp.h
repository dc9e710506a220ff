// What identifies one file or folder beyond its name: the volume it is on,
// its file index there, and for a file its size and last write time. A
// repair records the stamp of every object it copies and removes an object
// only while what stands at the place still carries that stamp, so that a
// file re-installed, replaced or rewritten since the copy stays. The engine
// and fixer.exe share it (the fix script carries stamps). Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr {

struct FileStamp {
  uint32_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;       // files only; 0 for folders
  uint64_t lastWrite = 0;  // files only (FILETIME ticks); 0 for folders

  bool operator==(const FileStamp&) const = default;
};

// A folder changes its size and time whenever an entry comes or goes (our
// own removals among them): it is the same folder while volume and index are.
inline bool SameObject(const FileStamp& a, const FileStamp& b) {
  return a.volume == b.volume && a.index == b.index;
}

// "VVVVVVVV.IIIIIIIIIIIIIIII.SSSSSSSSSSSSSSSS.TTTTTTTTTTTTTTTT": four fields of
// upper-case hexadecimal digits of fixed width, as the fix script writes it.
std::string FormatFileStamp(const FileStamp& stamp);
// The exact form FormatFileStamp writes, nothing else.
std::optional<FileStamp> ParseFileStamp(std::string_view text);

}  // namespace vyr
