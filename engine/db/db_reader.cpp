#include "engine/db/db_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/scramble.h"
#include "engine/db/db_file.h"

namespace vyr::db {

namespace {

// The stream was produced by a zlib of the 1.1.3 line; the 32-bit structure
// size is what a 32-bit reader passes.
constexpr const char* kZlibVersion = "1.1.3";
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(z_stream) == 56, "32-bit z_stream is 56 bytes");
#endif

class Inflater {
 public:
  Inflater() {
    ok_ = inflateInit_(&stream_, kZlibVersion, static_cast<int>(sizeof(z_stream))) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

constexpr std::size_t kReadBackBuffer = 64 * 1024;

// Deletes the temporary file however the pass ends, an exception included.
struct TempFileRemover {
  const std::string& path;
  ~TempFileRemover() { DeleteFileIfExists(path); }
};

bool IsStopped(const std::atomic<int32_t>* stop) {
  return stop && stop->load(std::memory_order_relaxed) != 0;
}

}  // namespace

std::optional<Header> ReadHeader(std::FILE* file) {
  char bytes[kHeaderSize];
  if (!file::Seek(file, 0) || std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
    return std::nullopt;
  }
  return ParseHeader(std::string_view(bytes, sizeof bytes));
}

std::optional<std::string> ReadIndex(std::FILE* file, int32_t indexLength) {
  if (indexLength < 0 || !file::Seek(file, kHeaderSize)) return std::nullopt;
  std::string raw;
  char piece[kInputPiece];
  uint64_t remaining = static_cast<uint64_t>(indexLength);
  while (remaining > 0) {
    const std::size_t want =
        remaining < kInputPiece ? static_cast<std::size_t>(remaining) : kInputPiece;
    const std::size_t got = std::fread(piece, 1, want, file);
    if (got == 0) return std::nullopt;  // the file ends inside the index
    raw.append(piece, got);
    remaining -= got;
  }
  std::string plain = DescrambleText(raw);
  if (plain.ends_with(kDelPad)) plain.resize(plain.size() - kDelPad.size());
  return plain;
}

StreamOutcome ReadRecordStream(std::FILE* database, const StreamRequest& request,
                               const RecordHandler& handler) {
  // Declared first, so that it runs after both handles on the file are closed.
  const TempFileRemover remover{request.tempPath};
  DeleteFileIfExists(request.tempPath);
  File writer = CreateTempFile(request.tempPath);
  if (!writer) return StreamOutcome::kFileError;

  const RecordIndex& index = *request.index;
  const std::atomic<int32_t>* loopStop = request.checkStopInLoops ? request.stop : nullptr;
  // Records 0..limit, but none past the index: those would all be empty.
  const int64_t wanted = std::min<int64_t>(std::max<int64_t>(request.recordLimit, 0) + 1,
                                           static_cast<int64_t>(index.size()));
  Inflater inflater;
  if (!inflater.ok()) throw std::bad_alloc();
  if (!file::Seek(database, request.streamOffset)) return StreamOutcome::kFileError;

  z_stream& zs = inflater.stream();
  std::vector<unsigned char> input(kInputPiece);
  std::vector<unsigned char> output(kInflatePiece);
  std::string record;
  File reader;
  int64_t i = 0;
  uint64_t size = index.Length(0);
  uint64_t available = 0;
  uint64_t readPos = 0;
  bool streamEnded = false;
  bool inflateFailed = false;
  bool fileError = false;       // reading the database or writing the temporary file failed
  bool readBackFailed = false;  // the last attempt to read records back failed

  do {
    if (IsStopped(loopStop)) break;
    const std::size_t got = std::fread(input.data(), 1, input.size(), database);
    if (got == 0) {
      fileError = std::ferror(database) != 0;
      break;
    }
    zs.next_in = input.data();
    zs.avail_in = static_cast<uInt>(got);
    // Keeps calling inflate past the end of the input while it still fills
    // whole output pieces: zlib may hold output back that this input made.
    while (!IsStopped(loopStop)) {
      std::memset(output.data(), 0, output.size());
      zs.next_out = output.data();
      zs.avail_out = static_cast<uInt>(output.size());
      const int result = inflate(&zs, Z_PARTIAL_FLUSH);
      if (result == Z_MEM_ERROR) throw std::bad_alloc();
      if (result != Z_OK && result != Z_STREAM_END) {
        // Z_BUF_ERROR only says that this input is used up; anything else
        // (bad data, a preset dictionary) means no more records can come.
        inflateFailed = result != Z_BUF_ERROR;
        break;
      }
      if (result == Z_STREAM_END) streamEnded = true;
      const std::size_t n = output.size() - zs.avail_out;
      if (n == 0) break;
      // Once every record is out, output is only inflated to reach the end.
      if (i < wanted) {
        if (std::fwrite(output.data(), 1, n, writer.get()) != n) {
          fileError = true;  // the records after this point cannot be cut out safely
          break;
        }
        available += n;
      }
      if (streamEnded) break;
    }
    if (fileError) break;

    if (i < wanted && available >= size) {
      // One reading handle serves the whole pass (opening one per input
      // piece costs a server round trip each under Wine); a failed open is
      // tried again at the next piece. The seek also drops stale buffers.
      const bool flushed = std::fflush(writer.get()) == 0;
      if (flushed && !reader) {
        reader = OpenTempForRead(request.tempPath);
        // Records are read back in sequence: a larger buffer saves a read
        // call per 4 KiB, each a costly round trip under Wine.
        if (reader) std::setvbuf(reader.get(), nullptr, _IOFBF, kReadBackBuffer);
      }
      readBackFailed = !(flushed && reader && file::Seek(reader.get(), readPos));
      if (!readBackFailed) {
        while (!IsStopped(request.stop)) {
          record.resize(size);
          if (size > 0 && std::fread(record.data(), 1, size, reader.get()) != size) {
            readBackFailed = true;
            break;
          }
          readPos += size;
          available -= size;
          handler(DescrambleText(record));
          ++i;
          if (i >= wanted) break;
          size = index.Length(i);
          if (available < size) break;
        }
      }
    }
    // Once every record is out, the rest of the stream is still inflated up
    // to its end: only there does zlib check the data (a damaged byte can
    // also inflate to wrong text of the right length). Nothing more can come
    // once the stream has ended or cannot be inflated.
  } while (!streamEnded && !inflateFailed && !IsStopped(loopStop));

  if (i >= wanted && streamEnded) return StreamOutcome::kComplete;
  if (IsStopped(request.stop)) return StreamOutcome::kStopped;
  if (fileError || readBackFailed) return StreamOutcome::kFileError;
  return StreamOutcome::kDamaged;  // an early end, a failed inflate, or records missing
}

}  // namespace vyr::db
