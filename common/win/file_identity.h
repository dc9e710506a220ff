// Which file or folder a path reaches, whatever links, short names or
// redirections it went through. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vyr::win {

struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The volume and file index of the file or folder at `path`: the same for two
// paths exactly when they reach one object. nullopt when it cannot be opened.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

}  // namespace vyr::win
