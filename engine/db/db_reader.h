// Streaming reader of signature databases: header, index, and the records cut
// out of the inflated stream one at a time as it passes through a temporary
// file, so that memory stays bounded by the largest record whatever the
// database's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "engine/db/db_format.h"

namespace vyr::db {

inline constexpr std::size_t kInputPiece = 4096;
// Inflated output goes to the temporary file in blocks of this size: one write
// call per block rather than one per input piece.
inline constexpr std::size_t kWriteBlock = 256 * 1024;

// Reads the 112 header bytes at the start of the file; nullopt when the file
// ends before the header does.
std::optional<Header> ReadHeader(std::FILE* file);

// Reads the L index bytes at offset 112 in pieces of at most 4096 bytes and
// unscrambles them. A file that ends before L bytes is malformed: nullopt
// (the loaders then fail the load rather than stream from a wrong offset).
std::optional<std::string> ReadIndex(std::FILE* file, int32_t indexLength);

// The record's text lives until the handler returns.
using RecordHandler = std::function<void(const std::string& record)>;

struct StreamRequest {
  uint32_t streamOffset = 0;
  const RecordIndex* index = nullptr;
  int32_t recordLimit = 0;  // number of the last record handed over
  std::string tempPath;
  const std::atomic<int32_t>* stop = nullptr;  // stopRequested
  bool checkStopInLoops = false;               // the pattern scan does, the loader not
};

// How a pass over the record stream ended.
enum class StreamOutcome {
  kComplete,   // every record the index lists, up to the limit, was handed over
  kStopped,    // the stop flag ended the pass before that
  kDamaged,    // the stream ended early, failed to inflate, or held fewer records than listed
  kFileError,  // the temporary file could not be created or written, or the database
               // could not be read
};

// Hands the records 0..recordLimit to the handler in stream order, each
// unscrambled and never partial, and each only once its bytes are in the
// temporary file (which holds the inflated stream up to the input piece that
// completes the last record). The pass ends where the index ends: the
// records past it would all be empty, and a damaged header can ask for two
// billion of them. The temporary file is deleted before returning, also
// when the handler throws.
StreamOutcome ReadRecordStream(std::FILE* database, const StreamRequest& request,
                               const RecordHandler& handler);

}  // namespace vyr::db
