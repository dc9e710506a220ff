/*
 * Opens a path for its attributes alone and reads the identity from the handle.
 */
#include "common/win/file_identity.h"

#include "common/win/handles.h"

namespace vyr::win {

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  // Folders open only with FILE_FLAG_BACKUP_SEMANTICS; without FILE_FLAG_OPEN_REPARSE_POINT a link
  // leads to its target.
  UniqueFile file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace vyr::win
