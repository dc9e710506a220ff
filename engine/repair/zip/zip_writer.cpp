/*
 * Streams entries into a temporary file: each gets a local header with blank CRC and sizes, then
 * its data, then a patch that fills the blanks. A central record per entry stays in memory until
 * closing appends them all with the end record. Create comes first, then the Add calls, then
 * either Finish or Close and Publish. position_ is where the next append goes and centralSize_ is
 * the directory size so far. Failures of the archive go through Fail, which deletes the temporary
 * and keeps the first error for later calls.
 */
#include "engine/repair/zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace vyr::zip {

// The data of one entry, handed out in pieces: a block of memory, or a file
// read up to the size it had when it was opened.
class ZipWriter::Input {
 public:
  // The bytes are borrowed and must outlive the Input. file_ stays null, which is how Next tells
  // memory from a file.
  Input(std::string_view data, std::string label)
      : data_(data), size_(data.size()), remaining_(data.size()), label_(std::move(label)) {}
  Input(std::FILE* file, uint64_t size, std::size_t bufferSize, std::string label)
      : file_(file),
        size_(size),
        remaining_(size),
        buffer_(bufferSize, '\0'),
        label_(std::move(label)) {}

  uint64_t Size() const { return size_; }
  bool Done() const { return remaining_ == 0; }
  const std::string& Label() const { return label_; }

  // The next piece of at most `capacity` bytes; false when the file cannot be
  // read or ends before its size (it shrank meanwhile).
  bool Next(std::size_t capacity, const char*& piece, std::size_t& length) {
    // The minimum is taken in 64 bits, so the cast sees at most `capacity` and cannot truncate
    // where size_t is narrower.
    length = static_cast<std::size_t>(std::min<uint64_t>(remaining_, capacity));
    if (!file_) {
      // With 10 bytes in all and 4 remaining, the piece starts at offset 6.
      piece = data_.data() + (data_.size() - remaining_);
    } else {
      length = std::min(length, buffer_.size());
      if (std::fread(buffer_.data(), 1, length, file_) != length) return false;
      // The piece lies in buffer_, so the next call overwrites it.
      piece = buffer_.data();
    }
    remaining_ -= length;
    return true;
  }

 private:
  std::string_view data_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t remaining_;
  std::string buffer_;
  std::string label_;
};

namespace {

// Turns an exception inside a call into a result: memory can run out while a
// name is copied or the directory grows, and nothing may escape the writer.
template <class Body, class OnError>
Result Guard(Body&& body, OnError&& onError) {
  // A Result returned by the body passes through untouched. Only an exception reaches onError,
  // where Create drops its attempt and the other callers record the failure.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return onError(OutOfMemory());
  } catch (...) {
    return onError(Result{Status::kWriteError, "internal error"});
  }
}

// Least significant byte first, whatever the host's order: 0x12345678 is appended as 78 56 34 12.
void Put32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Upper bound of raw deflate output with zlib's default memory level, plus
// some slack: what an entry of `size` bytes can take at worst.
uint64_t DeflateBound(uint64_t size) {
  // For 1,048,576 bytes this gives 1,048,576 + 256 + 64 + 0 + 64 = 1,048,960.
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
}

// Ends the zlib stream on every way out of WriteEntryData. `live` is set only after deflateInit2
// succeeded, so a stream that never started is not ended.
struct DeflateStream {
  z_stream zs{};
  bool live = false;
  ~DeflateStream() {
    if (live) deflateEnd(&zs);
  }
};

}  // namespace

ZipWriter::~ZipWriter() {
  Abandon();
}

Result ZipWriter::CheckOpen() const {
  // The recorded failure is tested first: Fail has closed the file by then, and the caller would
  // otherwise hear only that no archive is open.
  if (!failure_.ok()) return failure_;
  if (!file_) return Error(Status::kInvalidArgument, "no archive is open");
  return Ok();
}

void ZipWriter::Abandon() {
  // The file is closed before its buffer is freed, because closing can still flush through it, and
  // before the removal, because Windows may refuse to delete an open file.
  file_.reset();
  std::vector<char>().swap(ioBuffer_);
  if (!tempPath_.empty()) file::RemoveFile(tempPath_);
  tempPath_.clear();
  targetPath_.clear();
  entries_.clear();
  entries_.shrink_to_fit();
  position_ = 0;
  centralSize_ = 0;
  failure_ = Ok();
  closed_ = false;
}

// Abandon resets failure_, so the error is stored after it. A later failure changes nothing and
// gets the first error back.
Result ZipWriter::Fail(Result error) {
  if (failure_.ok()) {
    Abandon();
    failure_ = std::move(error);
  }
  return failure_;
}

Result ZipWriter::Create(const std::string& archivePath, const WriterOptions& options) {
  return Guard(
      [&]() -> Result {
        if (file_ || closed_) {
          return Error(Status::kInvalidArgument, "an archive is already open");
        }
        // A writer that failed earlier has no file and is not closed, so it gets here, and this
        // clears its old error.
        Abandon();
        if (archivePath.empty()) return Error(Status::kInvalidArgument, "no archive path");
        if (options.level < -1 || options.level > 9) {
          return Error(Status::kInvalidArgument, "compression levels run from -1 to 9");
        }
        options_ = options;
        // Below 1 KiB a buffer only multiplies the calls.
        options_.writeBuffer = std::max<std::size_t>(options_.writeBuffer, 1024);
        options_.readBuffer = std::max<std::size_t>(options_.readBuffer, 1024);
        ioBuffer_.assign(options_.writeBuffer, '\0');
        const std::string temp = TempPathFor(archivePath);
        file::File file =
            options_.createNew ? file::CreateNewForWrite(temp) : file::CreateForWrite(temp);
        if (!file) {
          // This probe only chooses the error message. The creation itself decides, so no other
          // writer can slip in between a check and the create.
          if (options_.createNew && file::OpenForRead(temp)) {
            return Error(Status::kAlreadyExists, temp + " is there already");
          }
          return Error(Status::kCannotOpen, "cannot create " + temp);
        }
        // setvbuf has to come before any other operation on the stream.
        std::setvbuf(file.get(), ioBuffer_.data(), _IOFBF, ioBuffer_.size());
        file_ = std::move(file);
        // The name is recorded only once the file is ours. Set earlier, it would let Abandon
        // delete a temporary that belongs to another writer.
        tempPath_ = temp;
        targetPath_ = archivePath;
        return Ok();
      },
      [&](Result error) {
        Abandon();
        return error;
      });
}

Result ZipWriter::AddFile(const std::string& sourcePath, const std::string& entryName, DosTime time,
                          Method method) {
  return Guard(
      [&]() -> Result {
        if (Result r = CheckOpen(); !r) return r;
        file::File source = file::OpenForRead(sourcePath);
        if (!source) return Error(Status::kCannotOpen, "cannot open " + sourcePath);
        const std::optional<uint64_t> size = file::FileSize(source.get());
        if (!size) return Error(Status::kReadError, "cannot find the size of " + sourcePath);
        // `source` is declared before `input` and keeps the file open for as long as AddEntry
        // reads from it.
        Input input(source.get(), *size, options_.readBuffer, sourcePath);
        return AddEntry(input, entryName, time, method);
      },
      [&](Result error) { return Fail(std::move(error)); });
}

Result ZipWriter::AddMemory(std::string_view data, const std::string& entryName, DosTime time,
                            Method method) {
  return Guard(
      [&]() -> Result {
        if (Result r = CheckOpen(); !r) return r;
        Input input(data, "the data of " + entryName);
        return AddEntry(input, entryName, time, method);
      },
      [&](Result error) { return Fail(std::move(error)); });
}

Result ZipWriter::AddEntry(Input& input, const std::string& name, DosTime time, Method method) {
  // Refusals first: nothing is written for an entry the archive cannot take.
  if (name.empty() || name.size() > kMaxNameSize) {
    return Error(Status::kInvalidArgument, "an entry name must have 1 to 65535 bytes");
  }
  if (method != Method::kStored && method != Method::kDeflate) {
    return Error(Status::kInvalidArgument, "entries are stored or Deflate");
  }
  const uint64_t size = input.Size();
  if (size > kMaxEntrySize) {
    return Error(Status::kTooLarge,
                 input.Label() + " is 4 GiB or larger, more than a ZIP entry without ZIP64 holds");
  }
  if (entries_.size() >= kMaxEntries) {
    return Error(Status::kTooLarge, "an archive without ZIP64 holds at most 65535 entries");
  }
  uint64_t bound = method == Method::kDeflate ? DeflateBound(size) : size;
  if (bound > kMaxEntrySize) {
    // Deflate could overflow the 32-bit size field; stored data cannot.
    method = Method::kStored;
    bound = size;
  }
  const uint64_t headerSize = kLocalHeaderSize + name.size();
  // The worst case is tested, so an entry that would have compressed small enough can still be
  // refused. The local offset and the directory size have separate 32-bit fields and are checked
  // separately.
  if (!FitsIn(kMax32, position_, headerSize + bound) ||
      !FitsIn(kMax32, centralSize_, kCentralHeaderSize + name.size())) {
    return Error(Status::kTooLarge, input.Label() +
                                        " would take the archive past 4 GiB, more than ZIP without "
                                        "ZIP64 allows");
  }
  // With room made now, the push_back after the data is written does not have to reallocate.
  entries_.reserve(entries_.size() + 1);

  // Taken before Write moves position_: this is where the local header begins.
  const uint64_t offset = position_;
  LocalHeader local;
  local.versionNeeded = method == Method::kDeflate ? kVersionDeflate : kVersionStored;
  local.method = static_cast<uint16_t>(method);
  local.time = time;
  std::string header;
  AppendLocalHeader(header, local, name);  // CRC and sizes follow once known
  if (Result r = Write(header.data(), header.size()); !r) return r;

  uint32_t crc = 0;
  uint64_t compressed = 0;
  // The header is already in the file, so even a source error abandons the archive here. If Write
  // failed, the error is recorded already and this Fail just returns it.
  if (Result r = WriteEntryData(input, method, crc, compressed); !r) return Fail(std::move(r));

  // CRC, compressed size and uncompressed size lie side by side in the local header, so one
  // 12-byte patch fills all three.
  std::string fields;
  Put32(fields, crc);
  Put32(fields, static_cast<uint32_t>(compressed));
  Put32(fields, static_cast<uint32_t>(size));
  if (Result r = Patch(offset + kLocalCrcOffset, fields); !r) return r;

  CentralHeader central;
  central.versionMadeBy = kVersionDeflate;
  central.versionNeeded = local.versionNeeded;
  central.method = local.method;
  central.time = time;
  central.crc32 = crc;
  // The casts below lose nothing: sizes, name length and offset were all held to their field
  // widths above or in WriteEntryData.
  central.compressedSize = static_cast<uint32_t>(compressed);
  central.uncompressedSize = static_cast<uint32_t>(size);
  central.nameLength = static_cast<uint16_t>(name.size());
  central.localHeaderOffset = static_cast<uint32_t>(offset);
  // Added only after data and patch succeeded, so the directory never lists a partial entry.
  entries_.push_back(Entry{name, central});
  centralSize_ += kCentralHeaderSize + name.size();
  return Ok();
}

Result ZipWriter::WriteEntryData(Input& input, Method method, uint32_t& crc, uint64_t& compressed) {
  const auto readFailed = [&] {
    return Error(Status::kReadError, "reading " + input.Label() +
                                         " failed in the middle of its entry; the archive is "
                                         "abandoned");
  };
  const char* piece = nullptr;
  std::size_t length = 0;
  if (method == Method::kStored) {
    // An empty source skips the loop and leaves both CRC and compressed size at 0.
    while (!input.Done()) {
      if (!input.Next(options_.readBuffer, piece, length)) return readFailed();
      crc = Crc32(crc, piece, length);
      if (Result r = Write(piece, length); !r) return r;
      compressed += length;
    }
    return Ok();
  }

  DeflateStream stream;
  // Negative window bits select raw deflate, without the zlib header and trailer that ZIP does not
  // use. Memory level 8 is the default that DeflateBound relies on.
  if (deflateInit2(&stream.zs, options_.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return Error(Status::kInvalidArgument,
                 "zlib refuses compression level " + std::to_string(options_.level));
  }
  stream.live = true;
  std::string out(65536, '\0');
  int status = Z_OK;
  // The body runs at least once, because even an empty source needs a closing deflate block.
  do {
    // A new piece is fetched only when zlib has used up the last one, since Next reuses the buffer
    // that next_in points into.
    if (stream.zs.avail_in == 0 && !input.Done()) {
      if (!input.Next(options_.readBuffer, piece, length)) return readFailed();
      crc = Crc32(crc, piece, length);
      stream.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece));
      stream.zs.avail_in = static_cast<uInt>(length);
    }
    // Z_FINISH waits until the last piece is consumed, then repeats until Z_STREAM_END. With
    // 65,535-byte pieces, a 100,000-byte file goes in as 65,535 and 34,465 bytes under Z_NO_FLUSH,
    // then finishes with no input.
    const int flush = input.Done() && stream.zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.zs.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.zs.avail_out = static_cast<uInt>(out.size());
    status = deflate(&stream.zs, flush);
    if (status == Z_STREAM_ERROR) return Error(Status::kWriteError, "zlib deflate failed");
    const std::size_t produced = out.size() - stream.zs.avail_out;
    compressed += produced;
    if (compressed > kMaxEntrySize) {
      return Error(Status::kTooLarge,
                   "the compressed data of " + input.Label() + " outgrew the 32-bit size field");
    }
    if (Result r = Write(out.data(), produced); !r) return r;
  } while (status != Z_STREAM_END);
  return Ok();
}

Result ZipWriter::Write(const void* data, std::size_t size) {
  // Checked before any byte goes out. The message is built before Fail runs, because Abandon
  // clears the path it quotes.
  if (!FitsIn(options_.maxArchiveSize, position_, size)) {
    return Fail(Error(Status::kWriteError, "the archive would exceed its size limit of " +
                                               std::to_string(options_.maxArchiveSize) +
                                               " bytes; " + targetPath_ + " not written"));
  }
  if (!file::WriteAll(file_.get(), data, size)) {
    return Fail(Error(Status::kWriteError, "writing " + tempPath_ + " failed"));
  }
  position_ += size;
  return Ok();
}

// Overwrites bytes already written and leaves position_ alone. Without the seek back, the next
// Write would land on the entry's data.
Result ZipWriter::Patch(uint64_t offset, const std::string& bytes) {
  if (!file::Seek(file_.get(), offset) ||
      !file::WriteAll(file_.get(), bytes.data(), bytes.size()) ||
      !file::Seek(file_.get(), position_)) {
    return Fail(Error(Status::kWriteError, "writing " + tempPath_ + " failed"));
  }
  return Ok();
}

Result ZipWriter::Finish() {
  return Guard(
      [&]() -> Result {
        const std::string target = targetPath_;
        if (Result r = CloseArchive(); !r) return r;
        Result result = Ok();
        if (!file::MoveIntoPlace(tempPath_, target)) {
          result = Error(Status::kWriteError, "cannot rename " + tempPath_ + " to " + target);
        } else {
          tempPath_.clear();  // it is the archive now
        }
        // After a rename tempPath_ is empty and this only resets the writer; after a failed one it
        // also deletes the temporary.
        Abandon();
        return result;
      },
      [&](Result error) { return Fail(std::move(error)); });
}

Result ZipWriter::Close() {
  return Guard([&]() -> Result { return CloseArchive(); },
               [&](Result error) { return Fail(std::move(error)); });
}

Result ZipWriter::Publish(const std::string& archivePath) {
  if (!closed_) return Error(Status::kInvalidArgument, "no closed archive to publish");
  if (archivePath.empty()) return Error(Status::kInvalidArgument, "no archive path");
  switch (file::MoveIfAbsent(tempPath_, archivePath)) {
    case file::MoveResult::kMoved:
      tempPath_.clear();  // it is the archive now
      Abandon();
      return Ok();
    case file::MoveResult::kTargetExists:
      return Error(Status::kAlreadyExists, archivePath + " is there already");
    case file::MoveResult::kFailed:
      break;
  }
  // Like an existing target, this leaves the archive closed under its temporary name, so Publish
  // can be called again.
  return Error(Status::kWriteError, "cannot rename " + tempPath_ + " to " + archivePath);
}

Result ZipWriter::CloseArchive() {
  // A recorded failure is handed out here a last time, since Abandon clears it. Closing twice also
  // ends here, as file_ is null by then, and drops the unpublished temporary.
  if (Result r = CheckOpen(); !r) {
    Result error = r;
    Abandon();  // the writer is closed after this, whatever happened
    return error;
  }
  std::string directory;
  directory.reserve(static_cast<std::size_t>(centralSize_) + kEndRecordSize);
  for (const Entry& entry : entries_) AppendCentralHeader(directory, entry.header, entry.name);
  EndRecord end;
  end.entriesOnDisk = end.entries = static_cast<uint16_t>(entries_.size());
  // Size and offset are taken before the end record joins the buffer and before Write moves
  // position_, so they describe the directory alone.
  end.centralDirectorySize = static_cast<uint32_t>(directory.size());
  end.centralDirectoryOffset = static_cast<uint32_t>(position_);
  AppendEndRecord(directory, end);
  if (Result r = Write(directory.data(), directory.size()); !r) {
    Result error = r;
    Abandon();
    return error;
  }

  // A full disk often shows only when the buffer goes out.
  std::FILE* file = file_.release();
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  // A separate statement, so that the stream is closed even when the flush failed. The buffer may
  // be freed only after this.
  const bool closed = std::fclose(file) == 0;
  std::vector<char>().swap(ioBuffer_);
  if (!flushed || !closed) {
    Result error = Error(Status::kWriteError, "writing " + tempPath_ + " failed");
    Abandon();
    return error;
  }
  // From here file_ is null but the temporary remains: adding entries fails, and Create refuses
  // until Publish succeeds or Abandon is called.
  closed_ = true;
  return Ok();
}

}  // namespace vyr::zip
