#include "engine/db/db_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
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

// Deletes the temporary file however the pass ends, an exception included.
struct TempFileRemover {
  const std::string& path;
  ~TempFileRemover() { DeleteFileIfExists(path); }
};

bool IsStopped(const std::atomic<int32_t>* stop) {
  return stop && stop->load(std::memory_order_relaxed) != 0;
}

// Cuts the records 0..wanted-1 out of the inflated bytes as they come,
// keeping only the start of an unfinished record between calls: memory stays
// bounded by the largest record.
class RecordCutter {
 public:
  RecordCutter(const RecordIndex& index, int64_t wanted, const std::atomic<int32_t>* stop,
               const RecordHandler& handler)
      : index_(index), wanted_(wanted), stop_(stop), handler_(handler) {
    for (int64_t i = 0; i < wanted; ++i) missing_ += index.Length(i);
  }

  bool done() const { return next_ >= wanted_; }
  // Once the stop flag was seen, nothing more is handed over: the bytes
  // after it are not kept, so a record cut later would be out of step.
  bool stopped() const { return stopped_; }
  // Bytes still to come before the last record is complete.
  uint64_t missing() const { return missing_; }

  // Hands over, in order, every record that these bytes complete.
  void Take(std::string_view bytes) {
    while (!done()) {
      if (stopped_ || IsStopped(stop_)) {
        stopped_ = true;
        return;
      }
      const uint64_t need = index_.Length(next_) - partial_.size();
      if (bytes.size() < need) {
        partial_.append(bytes);
        missing_ -= bytes.size();
        return;
      }
      const std::string_view tail = bytes.substr(0, static_cast<std::size_t>(need));
      bytes.remove_prefix(tail.size());
      missing_ -= need;
      ++next_;
      if (partial_.empty()) {
        DescrambleTextInto(tail, text_);
      } else {
        partial_.append(tail);
        DescrambleTextInto(partial_, text_);
        partial_.clear();
      }
      handler_(text_);
    }
  }

 private:
  const RecordIndex& index_;
  const int64_t wanted_;
  const std::atomic<int32_t>* stop_;
  const RecordHandler& handler_;
  int64_t next_ = 0;
  uint64_t missing_ = 0;
  bool stopped_ = false;
  std::string partial_;  // the bytes of record next_ that came so far
  std::string text_;     // the record handed over, its storage kept for the next
};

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
  // Declared first, so that it runs after the file is closed.
  const TempFileRemover remover{request.tempPath};
  DeleteFileIfExists(request.tempPath);
  File writer = CreateTempFile(request.tempPath);
  if (!writer) return StreamOutcome::kFileError;
  // Each block goes to the file in one write call, without a copy into a
  // stream buffer and without a flush (each a server round trip under Wine).
  std::setvbuf(writer.get(), nullptr, _IONBF, 0);

  const RecordIndex& index = *request.index;
  const std::atomic<int32_t>* loopStop = request.checkStopInLoops ? request.stop : nullptr;
  // Records 0..limit, but none past the index: those would all be empty.
  const int64_t wanted = std::min<int64_t>(std::max<int64_t>(request.recordLimit, 0) + 1,
                                           static_cast<int64_t>(index.size()));
  Inflater inflater;
  if (!inflater.ok()) throw std::bad_alloc();
  if (!file::Seek(database, request.streamOffset)) return StreamOutcome::kFileError;

  z_stream& zs = inflater.stream();
  RecordCutter cutter(index, wanted, request.stop, handler);
  std::vector<unsigned char> input(kInputPiece);
  // Inflated bytes that have not reached the file yet. The records are cut
  // from here only once their bytes are in the file.
  std::vector<unsigned char> block(kWriteBlock);
  std::size_t filled = 0;
  bool streamEnded = false;
  bool inflateFailed = false;
  bool readFailed = false;   // reading the database failed
  bool writeFailed = false;  // the records after this point cannot be cut out safely
  // Writes the block and hands over the records it completes.
  const auto deliver = [&] {
    if (filled > 0 && std::fwrite(block.data(), 1, filled, writer.get()) != filled) {
      writeFailed = true;
      return;
    }
    cutter.Take(std::string_view(reinterpret_cast<const char*>(block.data()), filled));
    filled = 0;
  };

  do {
    if (IsStopped(loopStop)) break;
    const std::size_t got = std::fread(input.data(), 1, input.size(), database);
    if (got == 0) {
      readFailed = std::ferror(database) != 0;
      break;
    }
    zs.next_in = input.data();
    zs.avail_in = static_cast<uInt>(got);
    // Keeps calling inflate past the end of the input while it still makes
    // output: zlib may hold output back that this input made.
    while (!IsStopped(loopStop)) {
      if (filled == block.size()) {
        deliver();
        if (writeFailed) break;
      }
      zs.next_out = block.data() + filled;
      zs.avail_out = static_cast<uInt>(block.size() - filled);
      const int result = inflate(&zs, Z_PARTIAL_FLUSH);
      if (result == Z_MEM_ERROR) throw std::bad_alloc();
      if (result != Z_OK && result != Z_STREAM_END) {
        // Z_BUF_ERROR only says that this input is used up; anything else
        // (bad data, a preset dictionary) means no more records can come.
        // What the failing call made is not used.
        inflateFailed = result != Z_BUF_ERROR;
        break;
      }
      if (result == Z_STREAM_END) streamEnded = true;
      const std::size_t n = block.size() - filled - zs.avail_out;
      if (n == 0) break;
      // Once every record is out, output is only inflated to reach the end.
      if (!cutter.done()) filled += n;
      if (streamEnded) break;
    }
    if (writeFailed) break;
    // The input piece that completes the last record ends the file: later
    // output is only checked.
    if (!cutter.done() && !cutter.stopped() && filled >= cutter.missing()) {
      deliver();
      if (writeFailed) break;
    }
    // Once every record is out, the rest of the stream is still inflated up
    // to its end: only there does zlib check the data (a damaged byte can
    // also inflate to wrong text of the right length). Nothing more can come
    // once the stream has ended or cannot be inflated.
  } while (!streamEnded && !inflateFailed && !IsStopped(loopStop));
  // Whatever was inflated before the pass ended still reaches the file, and
  // its complete records the handler.
  if (!writeFailed) deliver();

  if (cutter.done() && streamEnded) return StreamOutcome::kComplete;
  if (cutter.stopped() || IsStopped(request.stop)) return StreamOutcome::kStopped;
  if (readFailed || writeFailed) return StreamOutcome::kFileError;
  return StreamOutcome::kDamaged;  // an early end, a failed inflate, or records missing
}

}  // namespace vyr::db
