/*
 * Builds a signature database in memory and writes it out as one file. BuildDatabase fills the
 * fixed header, scrambles each record, notes its length in the index, and appends the scrambled
 * index and the deflated records. Content that does not fit the format throws DatabaseWriteError,
 * while a file that cannot be opened or fully written makes WriteDatabaseFile return false.
 */
#include "engine/db/db_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "common/scramble.h"
#include "engine/db/db_format.h"

namespace vyr::db {

namespace {

void PutField(std::string& image, std::size_t offset, std::size_t size, const std::string& plain,
              const char* what) {
  const std::string scrambled = ScrambleText(plain, PadMode::kSpace);
  // The scrambled text is measured, not the plain one, because that is what must fit. A shorter
  // text leaves NULs behind it, where FieldText stops.
  if (scrambled.size() > size) {
    throw DatabaseWriteError(std::string(what) + " \"" + plain + "\" does not fit its " +
                             std::to_string(size) + "-byte header field");
  }
  image.replace(offset, scrambled.size(), scrambled);
}

std::string Deflate(const std::string& data, int level, std::size_t blockBytes) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) throw DatabaseWriteError("zlib deflateInit failed");
  std::string out;
  std::string buffer(64 * 1024, '\0');
  // A block size of 0 means one block for all the data. With 10 bytes and blocks of 4, the pieces
  // are 4, 4 and 2: the first two end in a full flush, the last in Z_FINISH.
  const std::size_t step = blockBytes == 0 ? data.size() : blockBytes;
  std::size_t pos = 0;
  int result = Z_OK;
  do {
    const std::size_t n = std::min(step, data.size() - pos);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    zs.avail_in = static_cast<uInt>(n);
    pos += n;
    const int flush = pos >= data.size() ? Z_FINISH : Z_FULL_FLUSH;
    // A full output buffer may mean that zlib holds more, so deflate is called again with the same
    // flush. The outer loop tests its condition last, so empty data still gets its Z_FINISH and a
    // proper stream end.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
      zs.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&zs, flush);
      out.append(buffer.data(), buffer.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  } while (pos < data.size());
  deflateEnd(&zs);
  return out;
}

}  // namespace

bool RoundTripsThroughScrambler(const std::string& plain) {
  return DescrambleText(ScrambleText(plain, PadMode::kSpace)) == plain;
}

std::string BuildDatabase(const DatabaseContents& contents) {
  std::string image(kHeaderSize, '\0');
  // Only the first 60 bytes of the preamble are used, so it cannot run into the signature field.
  image.replace(0, std::min<std::size_t>(contents.preamble.size(), kSignatureOffset),
                contents.preamble.substr(0, kSignatureOffset));
  PutField(image, kSignatureOffset, kSignatureSize, contents.signature, "signature");
  PutField(image, kPatternCountOffset, kPatternCountSize, std::to_string(contents.patternCount),
           "pattern count");
  PutField(image, kRecordCountOffset, kRecordCountSize, std::to_string(contents.recordCount),
           "record count");

  std::string stream;
  std::string index;
  for (std::size_t i = 0; i < contents.records.size(); ++i) {
    const std::string& plain = contents.records[i];
    if (plain.find('\0') != std::string::npos) {
      throw DatabaseWriteError("record " + std::to_string(i) + " holds a NUL byte");
    }
    if (contents.requireRoundTrip && !RoundTripsThroughScrambler(plain)) {
      throw DatabaseWriteError("record " + std::to_string(i) +
                               " would not read back unchanged (white space at an end, or a "
                               "trailing &DEL&)");
    }
    const std::string scrambled = ScrambleText(plain, PadMode::kSpace);
    if (i > 0) index += ',';
    // The index counts scrambled bytes, because the reader cuts records from the inflated stream
    // before it unscrambles them.
    index += std::to_string(scrambled.size());
    stream += scrambled;
  }
  const std::string scrambledIndex = ScrambleText(index, PadMode::kSpace);
  // This field can only be filled now: it holds the length of the scrambled index, which tells the
  // reader where the zlib stream starts.
  PutField(image, kIndexLengthOffset, kIndexLengthSize, std::to_string(scrambledIndex.size()),
           "index length");
  image += scrambledIndex;
  image += Deflate(stream, contents.compressionLevel, contents.blockBytes);
  return image;
}

bool WriteDatabaseFile(const std::string& path, const DatabaseContents& contents) {
  // Built before the file is opened, so contents that throw leave an existing file untouched.
  const std::string image = BuildDatabase(contents);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose comes first in the test, so the file is closed even after a short write. Buffered bytes
  // may be written only then, so its failure counts too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace vyr::db
