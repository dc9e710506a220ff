// Writes signature database files: what the database compiler and the tests
// use to make the files the engine reads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyr::db {

struct DatabaseContents {
  std::string preamble;   // the 60 leading bytes (cut or NUL-padded to 60)
  std::string signature;  // plain signature text
  int32_t patternCount = 0;
  int32_t recordCount = 0;
  std::vector<std::string> records;  // plain records, in stream order
  int compressionLevel = 9;
  // Bytes of scrambled records per deflate block: the stream is cut into
  // several blocks (full flushes), as real databases are. 0 = one block.
  std::size_t blockBytes = 64 * 1024;
  // Refuse records that would not come back unchanged. Only tests of the
  // readers' own trimming turn this off.
  bool requireRoundTrip = true;
};

// A header text that does not fit its field, or a record the format cannot
// carry (a NUL byte, white space at either end), is refused.
class DatabaseWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a plain text survives scrambling and unscrambling unchanged.
bool RoundTripsThroughScrambler(const std::string& plain);

// The complete file image.
std::string BuildDatabase(const DatabaseContents& contents);

// Writes the image to a file; false when it cannot be written.
bool WriteDatabaseFile(const std::string& path, const DatabaseContents& contents);

}  // namespace vyr::db
