/*
 * Wraps C streams and a few system calls so that the archive code sees one interface on Windows
 * and POSIX. Opened files come back as owning File objects, null on failure, while the other
 * functions work on a borrowed stream or on path names. Reads seek to an absolute offset first;
 * writes go to the current position.
 */
#include "engine/repair/zip/zip_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vyr::zip::detail {

File OpenForRead(const std::string& path) {
  return File(std::fopen(path.c_str(), "rb"));
}

File CreateForWrite(const std::string& path) {
#ifdef _WIN32
  return File(_fsopen(path.c_str(), "wb", _SH_DENYWR));
#else
  return File(std::fopen(path.c_str(), "wb"));
#endif
}

File CreateNewForWrite(const std::string& path) {
#ifdef _WIN32
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  // On success the descriptor owns the handle, and closing the descriptor closes both. Until then
  // the handle has to be closed by itself.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileA(path.c_str());
    return File();
  }
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return File();
#endif
  File file(fdopen(fd, "wb"));
  if (!file) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    // The file was created by this very call, so removing it cannot hit one that was there before.
    std::remove(path.c_str());
  }
  return file;
}

bool Seek(std::FILE* file, uint64_t offset) {
  // The seek functions take a signed offset; a larger value would turn negative.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::optional<uint64_t> FileSize(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  const __int64 end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ftello(file);
#endif
  if (end < 0 || !Seek(file, 0)) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, std::size_t size) {
  if (!Seek(file, offset)) return false;
  // A short read counts as a failure, also when it only met the end of the file.
  return std::fread(buffer, 1, size, file) == size;
}

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  // Zero bytes succeed without touching the stream, so data may be null then.
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // rename() of the C runtime refuses an existing target.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

MoveResult MoveIfAbsent(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Without the replace flag the move fails on an existing target, so check and move are one step
  // and no other writer can slip in between.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveResult::kMoved;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::kTargetExists
                                                                     : MoveResult::kFailed;
#else
  // A hard link is refused when the name is taken, where rename would replace.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
  }
  ::unlink(from.c_str());
  return MoveResult::kMoved;
#endif
}

void RemoveFile(const std::string& path) {
  std::remove(path.c_str());
}

}  // namespace vyr::zip::detail
