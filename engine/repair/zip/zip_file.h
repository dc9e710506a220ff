// The few file operations the archive code needs, with 64-bit offsets on both
// platforms (the 32-bit C runtime's fseek stops at 2 GiB). Platform-free
// interface; internal to the archive code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vyr::zip::detail {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForRead(const std::string& path);
// Creates or empties the file; nobody else may write it meanwhile.
File CreateForWrite(const std::string& path);
// Creates the file only when no file of that name exists (null otherwise),
// so that two writers never share one; nobody else may write it meanwhile.
File CreateNewForWrite(const std::string& path);

bool Seek(std::FILE* file, uint64_t offset);
std::optional<uint64_t> FileSize(std::FILE* file);  // leaves the position at the start
bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, std::size_t size);
bool WriteAll(std::FILE* file, const void* data, std::size_t size);

// Where a file is written before it is complete: beside its target, so that
// the final rename stays on one volume.
inline std::string TempPathFor(const std::string& target) {
  return target + ".part";
}

// Moves `from` to `to`, replacing a file already there.
bool MoveIntoPlace(const std::string& from, const std::string& to);

enum class MoveResult { kMoved, kTargetExists, kFailed };
// Moves `from` to `to` only when no file of that name exists.
MoveResult MoveIfAbsent(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

}  // namespace vyr::zip::detail
