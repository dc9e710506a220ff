/*
 * Turns the raw header and index text of a database into numbers and strings. ParseHeader cuts the
 * fixed fields and passes each through FieldText before reading it; RecordIndex splits the
 * unscrambled index into record lengths.
 */
#include "engine/db/db_format.h"

#include <algorithm>
#include <limits>

#include "common/scramble.h"

namespace vyr::db {

std::string FieldText(std::string_view field) {
  return DescrambleText(field.substr(0, std::min(field.find('\0'), field.size())));
}

Header ParseHeader(std::string_view bytes) {
  std::string padded(bytes.substr(0, std::min(bytes.size(), kHeaderSize)));
  // Short input is filled up to 112 bytes, so that no substr below starts past the end and throws.
  padded.resize(kHeaderSize, '\0');
  const std::string_view all(padded);
  Header h;
  h.signature = FieldText(all.substr(kSignatureOffset, kSignatureSize));
  std::erase(h.signature, ' ');
  h.patternCount = ParseDecimal(FieldText(all.substr(kPatternCountOffset, kPatternCountSize)));
  h.recordCount = ParseDecimal(FieldText(all.substr(kRecordCountOffset, kRecordCountSize)));
  h.indexLength = ParseDecimal(FieldText(all.substr(kIndexLengthOffset, kIndexLengthSize)));
  return h;
}

bool SignatureMatches(std::string_view field, std::string_view expected) {
  return field.substr(0, std::min(field.size(), expected.size())) == expected &&
         field.size() >= expected.size();
}

RecordIndex::RecordIndex(std::string_view plainIndex) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = plainIndex.find(',', start);
    const std::string_view entry = plainIndex.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // A bad entry keeps its place as 0, so later lengths stay with their record numbers: "5,x,7"
    // gives 5, 0, 7, and an empty text gives a single 0.
    lengths_.push_back(static_cast<uint32_t>(std::max(ParseDecimal(entry), 0)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

}  // namespace vyr::db
