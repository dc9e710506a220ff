#include "engine/repair/zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <stdexcept>

#include "common/file.h"

namespace vyr::zip {

// Where the archive bytes come from. Every read names its range, which is
// checked against the size before any byte moves.
class ZipReader::Source {
 public:
  // Virtual because source_ destroys the concrete source through a pointer to this base.
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  bool ReadAt(uint64_t offset, char* buffer, std::size_t length) {
    return FitsIn(Size(), offset, length) && Read(offset, buffer, length);
  }

 private:
  // Implementations may take the range as lying inside Size(), since ReadAt has tested it. With a
  // size of 100, offset 90 and length 20, FitsIn finds 20 > 10 and this is not called.
  virtual bool Read(uint64_t offset, char* buffer, std::size_t length) = 0;
};

// Where extracted bytes go: a block of memory, an open file, or nowhere (a
// check of the data alone).
class ZipReader::Sink {
 public:
  Sink() = default;
  explicit Sink(std::string* memory) : memory_(memory) {}
  explicit Sink(std::FILE* file) : file_(file) {}
  explicit Sink(const Writer* writer) : writer_(writer) {}

  void Reserve(uint64_t size) {
    if (memory_) memory_->reserve(static_cast<std::size_t>(size));
  }
  bool Put(const char* data, std::size_t size) {
    if (memory_) {
      memory_->append(data, size);
      return true;
    }
    if (writer_) return (*writer_)(data, size);
    return !file_ || file::WriteAll(file_, data, size);
  }

 private:
  std::string* memory_ = nullptr;
  std::FILE* file_ = nullptr;
  const Writer* writer_ = nullptr;
};

namespace {

// Stream's buffers have fixed sizes, so extracting to a file or verifying needs no more buffer
// memory for a large entry than for a small one. The output buffer serves Deflate only; stored
// data goes to the sink straight from the input buffer.
constexpr std::size_t kInputPiece = 16384;
constexpr std::size_t kOutputPiece = 65535;

class FileSource final : public ZipReader::Source {
 public:
  // The size is taken once, at opening, so every later bounds check works against the same number.
  FileSource(file::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t Size() const override { return size_; }

 private:
  bool Read(uint64_t offset, char* buffer, std::size_t length) override {
    return file::ReadAt(file_.get(), offset, buffer, length);
  }

  file::File file_;
  uint64_t size_;
};

class MemorySource final : public ZipReader::Source {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }

 private:
  bool Read(uint64_t offset, char* buffer, std::size_t length) override {
    // Has no bounds check of its own and depends on the one in ReadAt.
    std::copy_n(bytes_.data() + offset, length, buffer);
    return true;
  }

  std::string bytes_;
};

// Nothing may escape the reader: memory can run out for a large directory or
// an entry extracted to memory.
template <class Body>
Result Guard(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (const std::length_error&) {
    // A string or vector asked to grow past its max_size throws this instead of bad_alloc; to the
    // caller it means the same.
    return OutOfMemory();
  } catch (...) {
    return Result{Status::kCorrupt, "internal error"};
  }
}

// Frees zlib's state on every way out of Stream, early returns and exceptions included. `live`
// stays false until inflateInit2 has succeeded, so inflateEnd is not run on a stream that was
// never set up.
struct InflateStream {
  // Zeroed because inflateInit2 reads the allocator and input fields: null allocators select
  // zlib's own, and avail_in of 0 makes Stream's loop begin with a read.
  z_stream zs{};
  bool live = false;
  ~InflateStream() {
    if (live) inflateEnd(&zs);
  }
};

std::string Quoted(const std::string& name) {
  return "entry \"" + name + "\"";
}

}  // namespace

// Defined here, not in the header, because destroying source_ needs the complete Source type.
ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

// The three members go together: entries_ and dataLimits_ describe only the archive in source_.
// Calling it with nothing open is harmless.
void ZipReader::Close() {
  source_.reset();
  entries_.clear();
  dataLimits_.clear();
}

Result ZipReader::Open(const std::string& archivePath) {
  return Guard([&]() -> Result {
    // The previous archive is dropped first, so it is gone even when the new one cannot be opened.
    Close();
    file::File file = file::OpenForRead(archivePath);
    if (!file) return Error(Status::kCannotOpen, "cannot open " + archivePath);
    const std::optional<uint64_t> size = file::FileSize(file.get());
    if (!size) return Error(Status::kReadError, "cannot find the size of " + archivePath);
    source_ = std::make_unique<FileSource>(std::move(file), *size);
    Result r = Load();
    if (!r) {
      Close();
      r.message = archivePath + ": " + r.message;
    }
    return r;
  });
}

Result ZipReader::OpenMemory(std::string bytes) {
  return Guard([&]() -> Result {
    Close();
    source_ = std::make_unique<MemorySource>(std::move(bytes));
    Result r = Load();
    if (!r) Close();
    return r;
  });
}

Result ZipReader::Load() {
  const uint64_t size = source_->Size();
  const auto readBlock = [&](uint64_t offset, uint64_t length, std::string& out) {
    out.assign(static_cast<std::size_t>(length), '\0');
    return source_->ReadAt(offset, out.data(), out.size());
  };
  const auto missingEnd = [&]() {
    std::string head;
    if (size == 0) return Error(Status::kNotZip, "the file is empty, not a ZIP archive");
    if (readBlock(0, std::min<uint64_t>(size, 4), head) &&
        ByteView(head).U32(0) == kLocalHeaderSignature) {
      return Error(Status::kTruncated,
                   "the archive is truncated: it has no end of central directory record");
    }
    return Error(Status::kNotZip, "not a ZIP archive (no end of central directory record)");
  };
  if (size < kEndRecordSize) return missingEnd();

  // The end record is the last thing in the file but for its comment, so it
  // starts within the last 22 + 65535 bytes.
  const uint64_t tailLength = std::min<uint64_t>(size, kEndRecordSize + kMaxCommentSize);
  const uint64_t tailStart = size - tailLength;
  std::string tail;
  if (!readBlock(tailStart, tailLength, tail)) {
    return Error(Status::kReadError, "cannot read the end of the archive");
  }
  const ByteView tailView(tail);
  std::optional<EndRecord> end;
  uint64_t endInTail = tailLength - kEndRecordSize;
  for (;; --endInTail) {
    end = ParseEndRecord(tailView, endInTail);
    if (end && tailView.Fits(endInTail + kEndRecordSize, end->commentLength)) break;
    end.reset();
    if (endInTail == 0) break;
  }
  if (!end) return missingEnd();
  const uint64_t endOffset = tailStart + endInTail;

  if (endOffset >= kZip64LocatorSize) {
    std::string locator;
    if (readBlock(endOffset - kZip64LocatorSize, 4, locator) &&
        ByteView(locator).U32(0) == kZip64LocatorSignature) {
      return Error(Status::kUnsupported, "ZIP64 archives are not supported");
    }
  }
  if (end->disk != 0 || end->centralDirectoryDisk != 0 || end->entriesOnDisk != end->entries) {
    return Error(Status::kUnsupported, "archives spanning several disks are not supported");
  }
  const uint64_t cdOffset = end->centralDirectoryOffset;
  const uint64_t cdSize = end->centralDirectorySize;
  if (!FitsIn(endOffset, cdOffset, cdSize)) {
    return Error(Status::kCorrupt, "the central directory (offset " + std::to_string(cdOffset) +
                                       ", " + std::to_string(cdSize) +
                                       " bytes) lies outside the archive");
  }
  if (uint64_t{end->entries} * kCentralHeaderSize > cdSize) {
    return Error(Status::kCorrupt, std::to_string(end->entries) +
                                       " entries cannot fit in a central directory of " +
                                       std::to_string(cdSize) + " bytes");
  }

  std::string directory;
  if (!readBlock(cdOffset, cdSize, directory)) {
    return Error(Status::kReadError, "cannot read the central directory");
  }
  const ByteView view(directory);
  entries_.reserve(end->entries);
  uint64_t position = 0;
  for (std::size_t i = 0; i < end->entries; ++i) {
    const std::optional<CentralHeader> h = ParseCentralHeader(view, position);
    if (!h) {
      return Error(Status::kCorrupt,
                   "central directory entry " + std::to_string(i) + " is damaged or cut short");
    }
    EntryInfo e;
    e.name = std::string(*view.Bytes(position + kCentralHeaderSize, h->nameLength));
    e.method = h->method;
    e.flags = h->flags;
    e.crc32 = h->crc32;
    e.compressedSize = h->compressedSize;
    e.uncompressedSize = h->uncompressedSize;
    e.time = h->time;
    e.localHeaderOffset = h->localHeaderOffset;
    if (e.compressedSize == kMax32 || e.uncompressedSize == kMax32 ||
        e.localHeaderOffset == kMax32) {
      return Error(Status::kUnsupported, Quoted(e.name) + " needs ZIP64, which is not supported");
    }
    if (!FitsIn(cdOffset, e.localHeaderOffset, kLocalHeaderSize + uint64_t{e.compressedSize})) {
      return Error(Status::kCorrupt, Quoted(e.name) + " lies outside the archive's data");
    }
    entries_.push_back(std::move(e));
    position += h->RecordSize();
  }
  // The end record's count is 16 bits: a directory of more entries than it
  // says (a count that wrapped, or a forged one) would be read in part.
  if (position != cdSize) {
    return Error(Status::kCorrupt, "the end record counts " + std::to_string(end->entries) +
                                       " entries, but the central directory holds more bytes");
  }

  // Each entry's bytes end where the next entry (in file order) begins.
  std::vector<std::size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset;
  });
  dataLimits_.assign(entries_.size(), cdOffset);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const EntryInfo& e = entries_[order[k]];
    const uint64_t limit =
        k + 1 < order.size() ? entries_[order[k + 1]].localHeaderOffset : cdOffset;
    if (!FitsIn(limit, e.localHeaderOffset, kLocalHeaderSize + uint64_t{e.compressedSize})) {
      return Error(Status::kCorrupt,
                   Quoted(e.name) + " overlaps " + Quoted(entries_[order[k + 1]].name));
    }
    dataLimits_[order[k]] = limit;
  }
  return Ok();
}

// Rejects on directory data alone before it reads the local header. dataStart is set only once
// that header has parsed and agrees on the method, and is valid for Stream only when the result is
// ok.
Result ZipReader::Prepare(std::size_t index, uint64_t sizeLimit, uint64_t& dataStart) {
  if (!source_) return Error(Status::kInvalidArgument, "no archive is open");
  if (index >= entries_.size()) {
    return Error(Status::kInvalidArgument, "no entry " + std::to_string(index) +
                                               " (the archive has " +
                                               std::to_string(entries_.size()) + ")");
  }
  const EntryInfo& e = entries_[index];
  if ((e.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
    return Error(Status::kUnsupported, Quoted(e.name) + " is encrypted");
  }
  if (e.method != kMethodStored && e.method != kMethodDeflate) {
    return Error(Status::kUnsupported, Quoted(e.name) + " uses compression method " +
                                           std::to_string(e.method) +
                                           "; only stored (0) and Deflate (8) are supported");
  }
  if (e.uncompressedSize > sizeLimit) {
    return Error(Status::kOverLimit,
                 Quoted(e.name) + " declares " + std::to_string(e.uncompressedSize) +
                     " bytes, more than the " + std::to_string(sizeLimit) + " allowed");
  }
  // Stream copies stored data by its compressed size and reports that as the size produced, so the
  // two must agree beforehand.
  if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) {
    return Error(Status::kCorrupt, Quoted(e.name) + " is stored but its two sizes differ");
  }

  std::string bytes(kLocalHeaderSize, '\0');
  if (!source_->ReadAt(e.localHeaderOffset, bytes.data(), bytes.size())) {
    return Error(Status::kReadError, "cannot read the local header of " + Quoted(e.name));
  }
  const std::optional<LocalHeader> local = ParseLocalHeader(ByteView(bytes), 0);
  if (!local)
    return Error(Status::kCorrupt, "the local header of " + Quoted(e.name) + " is damaged");
  // The central directory is the authority on sizes and CRC (a data
  // descriptor leaves them 0 here); a different method means damage.
  if (local->method != e.method) {
    return Error(Status::kCorrupt,
                 "the local header of " + Quoted(e.name) + " disagrees on the method");
  }
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the central one. An entry at offset 0 with a 5-byte name and no extra field has
  // its data at 35.
  dataStart =
      uint64_t{e.localHeaderOffset} + kLocalHeaderSize + local->nameLength + local->extraLength;
  // Load could count only the fixed 30 bytes of the header; this check adds the variable fields.
  // With data at 35 and 100 compressed bytes, the limit must be at least 135.
  if (!FitsIn(dataLimits_[index], dataStart, e.compressedSize)) {
    return Error(Status::kCorrupt, "the data of " + Quoted(e.name) + " runs past its place");
  }
  return Ok();
}

// The size and CRC are judged only at the end, after bytes have reached the sink. What the sink
// holds therefore counts for nothing until this returns ok, and callers must not publish it
// earlier.
Result ZipReader::Stream(std::size_t index, uint64_t dataStart, Sink& sink) {
  const EntryInfo& e = entries_[index];
  const uint64_t declared = e.uncompressedSize;
  sink.Reserve(declared);
  std::string input(kInputPiece, '\0');
  uint64_t position = dataStart;
  uint64_t remaining = e.compressedSize;
  uint32_t crc = 0;
  uint64_t produced = 0;
  const auto readFailed = [&] {
    return Error(Status::kReadError, "cannot read the data of " + Quoted(e.name));
  };
  const auto writeFailed = [&] {
    return Error(Status::kWriteError, "cannot write the data of " + Quoted(e.name));
  };

  if (e.method == kMethodStored) {
    while (remaining > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(remaining, input.size()));
      if (!source_->ReadAt(position, input.data(), n)) return readFailed();
      crc = Crc32(crc, input.data(), n);
      if (!sink.Put(input.data(), n)) return writeFailed();
      position += n;
      remaining -= n;
    }
    produced = e.compressedSize;
  } else {
    InflateStream stream;
    // Negative window bits select raw Deflate, as ZIP stores it, without zlib's header and
    // checksum. That is why the CRC is computed here.
    if (inflateInit2(&stream.zs, -MAX_WBITS) != Z_OK) return OutOfMemory();
    stream.live = true;
    std::string output(kOutputPiece, '\0');
    // One byte of room past the declared size tells a longer stream apart.
    const uint64_t allowed = declared + 1;
    for (;;) {
      // Refills only when zlib has used up the last piece; reading sooner would overwrite input it
      // has not consumed.
      if (stream.zs.avail_in == 0 && remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(remaining, input.size()));
        if (!source_->ReadAt(position, input.data(), n)) return readFailed();
        stream.zs.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.zs.avail_in = static_cast<uInt>(n);
        position += n;
        remaining -= n;
      }
      // Room is at least 1, because produced is at most declared whenever the loop gets here. For
      // 70000 declared bytes the first pass offers 65535 and, if that fills, the next offers 70001
      // - 65535 = 4466.
      const std::size_t room =
          static_cast<std::size_t>(std::min<uint64_t>(output.size(), allowed - produced));
      stream.zs.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.zs.avail_out = static_cast<uInt>(room);
      const int status = inflate(&stream.zs, Z_NO_FLUSH);
      const std::size_t got = room - stream.zs.avail_out;
      produced += got;
      // Tested before Put, so the piece that crosses the declared size does not reach the sink.
      if (produced > declared) {
        return Error(Status::kSizeMismatch, Quoted(e.name) +
                                                " inflates to more than its declared " +
                                                std::to_string(declared) + " bytes");
      }
      crc = Crc32(crc, output.data(), got);
      if (!sink.Put(output.data(), got)) return writeFailed();
      // Looked at only after the output is taken, since the call that ends the stream can also
      // deliver its last bytes.
      if (status == Z_STREAM_END) break;
      if (status == Z_OK) continue;
      // Z_BUF_ERROR means no progress was possible. Output room is there, so with all input
      // consumed the stream has been cut short.
      if (status == Z_BUF_ERROR && stream.zs.avail_in == 0 && remaining == 0) {
        return Error(Status::kCorrupt,
                     "the Deflate data of " + Quoted(e.name) + " ends before its stream does");
      }
      return Error(Status::kCorrupt, "the Deflate data of " + Quoted(e.name) + " is damaged" +
                                         (stream.zs.msg ? std::string(": ") + stream.zs.msg : ""));
    }
  }
  // Catches a Deflate stream that ends early; a longer one was stopped in the loop, and stored
  // entries agree by Prepare's check.
  if (produced != declared) {
    return Error(Status::kSizeMismatch, Quoted(e.name) + " holds " + std::to_string(produced) +
                                            " bytes, not its declared " + std::to_string(declared));
  }
  if (crc != e.crc32) {
    return Error(Status::kCrcMismatch, Quoted(e.name) + " fails its CRC-32 check");
  }
  return Ok();
}

Result ZipReader::ExtractToMemory(std::size_t index, std::string& out, uint64_t sizeLimit) {
  return Guard([&]() -> Result {
    // The result is built in a separate string and moved over only on success, so after a failed
    // check `out` is empty rather than partly filled.
    out.clear();
    uint64_t dataStart = 0;
    if (Result r = Prepare(index, sizeLimit, dataStart); !r) return r;
    std::string data;
    Sink sink(&data);
    if (Result r = Stream(index, dataStart, sink); !r) return r;
    out = std::move(data);
    return Ok();
  });
}

Result ZipReader::Verify(std::size_t index) {
  return Guard([&]() -> Result {
    uint64_t dataStart = 0;
    if (Result r = Prepare(index, kNoSizeLimit, dataStart); !r) return r;
    Sink sink;
    return Stream(index, dataStart, sink);
  });
}

Result ZipReader::ExtractTo(std::size_t index, const Writer& writer, uint64_t sizeLimit) {
  return Guard([&]() -> Result {
    uint64_t dataStart = 0;
    if (Result r = Prepare(index, sizeLimit, dataStart); !r) return r;
    Sink sink(&writer);
    return Stream(index, dataStart, sink);
  });
}

Result ZipReader::ExtractToFile(std::size_t index, const std::string& targetPath,
                                uint64_t sizeLimit) {
  // Lives outside the guarded body so that the cleanup below also runs after an exception. A
  // non-empty value means a partial file may need removing; it stays empty while Prepare can still
  // refuse the entry, so such a refusal touches no file.
  std::string temp;
  Result result = Guard([&]() -> Result {
    uint64_t dataStart = 0;
    if (Result r = Prepare(index, sizeLimit, dataStart); !r) return r;
    temp = TempPathFor(targetPath);
    file::File out = file::CreateForWrite(temp);
    if (!out) {
      Result error = Error(Status::kCannotOpen, "cannot create " + temp);
      temp.clear();  // not ours to remove
      return error;
    }
    Sink sink(out.get());
    if (Result r = Stream(index, dataStart, sink); !r) return r;
    // Released so that the result of fclose can be seen: buffered bytes may fail to reach the disk
    // only at the flush or close, and such a file must not replace the target.
    std::FILE* raw = out.release();
    const bool flushed = std::fflush(raw) == 0 && !std::ferror(raw);
    // fclose stands first in the condition so that the file is closed even when the flush failed.
    if (std::fclose(raw) != 0 || !flushed) {
      return Error(Status::kWriteError, "writing " + temp + " failed");
    }
    if (!file::MoveIntoPlace(temp, targetPath)) {
      return Error(Status::kWriteError, "cannot rename " + temp + " to " + targetPath);
    }
    temp.clear();  // it is the target now
    return Ok();
  });
  // Nothing half-extracted stays behind.
  if (!temp.empty()) file::RemoveFile(temp);
  return result;
}

}  // namespace vyr::zip
