/*
 * Implements the file interface with the Windows C runtime and Win32 calls. Plain opens pass a
 * share flag to _fsopen, while CreateNewForWrite starts from a Win32 handle, wraps it in a
 * descriptor and then in a stream. Each wrapper takes over what it wraps, so a failure must close
 * only the outermost one, and the returned File closes them all.
 */
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include "common/file.h"

namespace vyr::file {

namespace {

// The runtime's flags say what others are denied, the reverse of Share: kReadOnly lets others read
// and so denies writing.
int ShareFlag(Share share) {
  switch (share) {
    case Share::kReadOnly:
      return _SH_DENYWR;
    case Share::kWriteOnly:
      return _SH_DENYRD;
    case Share::kAll:
      break;
  }
  return _SH_DENYNO;
}

}  // namespace

File OpenForRead(const std::string& path, Share share) {
  return File(_fsopen(path.c_str(), "rb", ShareFlag(share)));
}

File CreateForWrite(const std::string& path, Share share) {
  return File(_fsopen(path.c_str(), "wb", ShareFlag(share)));
}

File CreateNewForWrite(const std::string& path) {
  // CREATE_NEW fails when the name exists, and FILE_SHARE_READ alone keeps other writers out.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileA(path.c_str());
    return File();
  }
  File file(_fdopen(fd, "wb"));
  // _close also closes the handle, so CloseHandle must not follow. It comes before the deletion
  // because the file was opened without delete sharing.
  if (!file) {
    _close(fd);
    DeleteFileA(path.c_str());
  }
  return file;
}

File CreateSecretForWrite(const std::string& path) {
  return CreateNewForWrite(path);
}

// The 32-bit C runtime's fseek stops at 2 GiB.
bool Seek(std::FILE* file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> FileSize(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  const __int64 end = _ftelli64(file);
  if (end < 0 || !Seek(file, 0)) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  // rename() of the C runtime refuses an existing target.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

MoveResult MoveIfAbsent(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, and without
  // MOVEFILE_COPY_ALLOWED so does another volume.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveResult::kMoved;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::kTargetExists
                                                                     : MoveResult::kFailed;
}

void SetBinaryStdio() {
  // In text mode the runtime would also take a 0x1A byte in the input as its end.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::optional<std::tm> LocalTime(int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  // The C runtime's localtime keeps its result per thread.
  const std::tm* converted = std::localtime(&value);
  if (!converted) return std::nullopt;
  return *converted;
}

}  // namespace vyr::file
