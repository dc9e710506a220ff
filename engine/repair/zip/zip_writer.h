// Writes ZIP archives: Deflate (or stored) entries from files or memory, the
// central directory and the end record. Platform-free.
//
// The archive grows under a temporary name beside its target ({target}.part)
// and is renamed into place by Finish only once it is complete: after any
// failure, or when the writer goes away unfinished, the target has not been
// created (a file already there stays as it was) and the temporary is gone.
// A caller that checks the archive before it gets its name uses Close, reads
// TempPath, then Publish, which never replaces a file.
//
// Failures of one entry's source (missing, unreadable before any byte was
// written, too large) leave the archive as it was: the call reports them and
// further entries can be added. Failures of the archive itself (it cannot be
// written, or a source fails in the middle of its entry) abandon it: every
// later call, Finish included, reports that first error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "engine/repair/zip/zip_format.h"

namespace vyr::zip {

enum class Method : uint16_t { kStored = kMethodStored, kDeflate = kMethodDeflate };

struct WriterOptions {
  int level = -1;                     // zlib level; -1 = its default (6)
  std::size_t writeBuffer = 1500000;  // the archive file's stdio buffer
  std::size_t readBuffer = 65535;     // pieces read from a source file
  // A write that would make the archive larger fails as a full disk would.
  // The caller may pass the free space of the target's volume.
  uint64_t maxArchiveSize = UINT64_MAX;
  // The temporary is created only when no file of its name exists
  // (kAlreadyExists otherwise): two writers for one name never share it.
  bool createNew = false;
};

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();  // abandons an archive that was not finished
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a new archive for `archivePath` (its folder must exist).
  Result Create(const std::string& archivePath, const WriterOptions& options = {});

  // Adds the file at `sourcePath` as the entry `entryName` (stored as given:
  // the backup passes the bare file name). `time` is the file's modification
  // time (see DosTimeFromLocalFileTime, DosTimeFromUnixTime). Files of 4 GiB
  // or more are refused with kTooLarge; so is an entry that would take the
  // archive past 4 GiB or 65535 entries.
  Result AddFile(const std::string& sourcePath, const std::string& entryName, DosTime time,
                 Method method = Method::kDeflate);
  Result AddMemory(std::string_view data, const std::string& entryName, DosTime time,
                   Method method = Method::kDeflate);

  // Writes the central directory and the end record and renames the archive
  // into place, replacing a file there. After this (or a failure) the writer
  // is closed.
  Result Finish();

  // Writes the central directory and the end record and closes the file: the
  // archive is complete under TempPath() but has no name yet. After a failure
  // the temporary is gone.
  Result Close();
  // Gives a closed archive the name `archivePath` (on the same volume), only
  // when no file has that name: kAlreadyExists leaves it closed under
  // TempPath(), for another name to be tried.
  Result Publish(const std::string& archivePath);

  // Drops the unfinished or unpublished archive, its temporary file included.
  void Abandon();

  struct Entry {
    std::string name;
    CentralHeader header;
  };

  bool IsOpen() const { return file_ != nullptr; }
  bool IsClosed() const { return closed_; }
  const std::string& TempPath() const { return tempPath_; }
  std::size_t EntryCount() const { return entries_.size(); }
  // What was written for each entry, in archive order.
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  class Input;

  Result AddEntry(Input& input, const std::string& entryName, DosTime time, Method method);
  Result WriteEntryData(Input& input, Method method, uint32_t& crc, uint64_t& compressed);
  Result Write(const void* data, std::size_t size);
  Result Patch(uint64_t offset, const std::string& bytes);
  Result Fail(Result error);
  Result CheckOpen() const;
  Result CloseArchive();

  WriterOptions options_;
  std::string targetPath_;
  std::string tempPath_;
  std::vector<char> ioBuffer_;  // outlives file_: stdio writes through it
  file::File file_;
  uint64_t position_ = 0;
  uint64_t centralSize_ = 0;
  std::vector<Entry> entries_;
  Result failure_;       // the first archive failure; kOk while none
  bool closed_ = false;  // complete under tempPath_, not yet published
};

}  // namespace vyr::zip
