// The few file and C-runtime operations that platform-free code needs (the
// database reader, the archive code, the tools), with the share modes and the
// 64-bit offsets of the platform: one interface, a Windows and a POSIX file
// behind it. On POSIX, share modes do not exist and are not asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace vyr::file {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What others may do with a file while we have it open.
enum class Share {
  kAll,        // read and write
  kReadOnly,   // read; nobody else may write it
  kWriteOnly,  // write; nobody else may read it
};

// Opens for reading from the start.
File OpenForRead(const std::string& path, Share share = Share::kAll);
// Creates the file, or empties an existing one, for writing.
File CreateForWrite(const std::string& path, Share share = Share::kReadOnly);
// Creates the file only when no file of that name exists (null otherwise),
// so that two writers never share one; nobody else may write it meanwhile.
File CreateNewForWrite(const std::string& path);
// The same for a secret (a private key): on POSIX only its owner may read or
// write it (0600); on Windows the folder's protection applies, as for any
// file of the user's.
File CreateSecretForWrite(const std::string& path);

bool Seek(std::FILE* file, uint64_t offset);
std::optional<uint64_t> FileSize(std::FILE* file);  // leaves the position at the start
bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, std::size_t size);
bool WriteAll(std::FILE* file, const void* data, std::size_t size);

// Moves `from` to `to` (on one volume), replacing a file already there.
bool MoveIntoPlace(const std::string& from, const std::string& to);

enum class MoveResult { kMoved, kTargetExists, kFailed };
// Moves `from` to `to` only when no file of that name exists.
MoveResult MoveIfAbsent(const std::string& from, const std::string& to);

// Deletes a file; a missing one is no error.
void RemoveFile(const std::string& path);

// Standard input and output carry bytes from now on: no CR LF translation.
void SetBinaryStdio();

// The local calendar time of a Unix time; nothing when it cannot be converted.
std::optional<std::tm> LocalTime(int64_t seconds);

}  // namespace vyr::file
