// Reads ZIP archives: lists the entries of the central directory and extracts
// stored and Deflate entries to memory or to a file. Platform-free.
//
// Archive bytes are untrusted. The end record, the central directory and
// every local header are checked against the file's size and against each
// other before anything is read from them; an entry's data must lie between
// its local header and the next entry (entries cannot overlap). Extraction
// checks the CRC-32 and stops one byte past the declared size. Sizes come
// from the central directory, so local headers with data descriptors (bit 3,
// sizes left 0 by streaming writers) read as any other.
//
// Entry names are reported raw; SafeEntryFileName (zip_format.h) turns one
// into a file name that cannot leave the folder it is extracted to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/repair/zip/zip_format.h"

namespace vyr::zip {

struct EntryInfo {
  std::string name;  // raw bytes as stored, folder part and all
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  DosTime time;
  uint32_t localHeaderOffset = 0;

  bool IsDirectory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool HasDataDescriptor() const { return (flags & kFlagDataDescriptor) != 0; }
};

inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Reads and checks the directory; the file stays open until Close (or the
  // reader goes away). kCannotOpen, kNotZip, kTruncated, kCorrupt or
  // kUnsupported (ZIP64, spanned archives) when it cannot be used.
  Result Open(const std::string& archivePath);
  // The same on an archive held in memory (tests, fuzzing).
  Result OpenMemory(std::string bytes);
  void Close();

  bool IsOpen() const { return source_ != nullptr; }
  const std::vector<EntryInfo>& Entries() const { return entries_; }
  std::size_t EntryCount() const { return entries_.size(); }

  // Extracts entry `index`. An entry whose declared size exceeds `sizeLimit`
  // is refused (kOverLimit) before anything is written: the restore passes
  // the free space of its volume. Other failures: kUnsupported (method other
  // than stored or Deflate, encryption), kCorrupt, kSizeMismatch (data longer
  // or shorter than declared), kCrcMismatch, kReadError, kWriteError.
  Result ExtractToMemory(std::size_t index, std::string& out, uint64_t sizeLimit = kNoSizeLimit);
  // Reads entry `index` through to its end without keeping the data: the
  // same checks as an extraction (size, CRC-32, damage).
  Result Verify(std::size_t index);
  // Hands the data of entry `index` to `writer` piece by piece (false from it
  // stops with kWriteError): the caller's own file, under a name of its
  // choice. The same checks as Verify; a failure can come after some pieces.
  using Writer = std::function<bool(const char* data, std::size_t size)>;
  Result ExtractTo(std::size_t index, const Writer& writer, uint64_t sizeLimit = kNoSizeLimit);
  // Writes {targetPath}.part and renames it to `targetPath` (replacing a file
  // there) only when the data checked out; after a failure neither exists,
  // and a file already at `targetPath` is untouched.
  Result ExtractToFile(std::size_t index, const std::string& targetPath,
                       uint64_t sizeLimit = kNoSizeLimit);

  class Source;

 private:
  class Sink;

  Result Load();
  // Checks entry `index` and its local header; gives where its data starts.
  Result Prepare(std::size_t index, uint64_t sizeLimit, uint64_t& dataStart);
  Result Stream(std::size_t index, uint64_t dataStart, Sink& sink);

  std::unique_ptr<Source> source_;
  std::vector<EntryInfo> entries_;
  // Where each entry's bytes must end: the next local header, or the
  // central directory.
  std::vector<uint64_t> dataLimits_;
};

}  // namespace vyr::zip
