/*
 * Implements the file interface with POSIX calls. Plain opens ignore the share mode, and the two
 * creators that must not touch an existing file share CreateExclusive, differing only in
 * permission bits.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file.h"

namespace vyr::file {

File OpenForRead(const std::string& path, Share) {
  return File(std::fopen(path.c_str(), "rb"));
}

File CreateForWrite(const std::string& path, Share) {
  return File(std::fopen(path.c_str(), "wb"));
}

namespace {

File CreateExclusive(const std::string& path, mode_t mode) {
  // O_EXCL makes the test for an existing name and the creation one step. The umask may still
  // narrow the mode, and O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return File();
  File file(fdopen(fd, "wb"));
  // No stream owns the descriptor yet, so it is closed by hand; the new empty file goes too, or a
  // retry would find the name taken.
  if (!file) {
    ::close(fd);
    std::remove(path.c_str());
  }
  return file;
}

}  // namespace

File CreateNewForWrite(const std::string& path) {
  return CreateExclusive(path, 0644);
}

File CreateSecretForWrite(const std::string& path) {
  return CreateExclusive(path, 0600);
}

bool Seek(std::FILE* file, uint64_t offset) {
  // off_t is signed, so a larger offset could turn negative.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> FileSize(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ftello(file);
  if (end < 0 || !Seek(file, 0)) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

MoveResult MoveIfAbsent(const std::string& from, const std::string& to) {
  // A hard link is refused when the name is taken, where rename would replace.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
  }
  ::unlink(from.c_str());
  return MoveResult::kMoved;
}

void SetBinaryStdio() {}

std::optional<std::tm> LocalTime(int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&value, &local)) return std::nullopt;
  return local;
}

}  // namespace vyr::file
