// Layout of a signature database file (main and process databases):
//
//   0    60  not read by the engine (the compiler writes a magic, version, time)
//   60   26  signature field      } scrambled texts, NUL- or white-space
//   86    8  pattern count        } padded to the field's length
//   94    8  record count         }
//   102  10  index length L       }
//   112   L  index: scrambled "len0,len1,..." of the records in stream order
//   112+L    zlib stream; inflated, the scrambled records back to back
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "engine/patterns/record_grammar.h"

namespace vyr::db {

inline constexpr std::size_t kSignatureOffset = 60, kSignatureSize = 26;
inline constexpr std::size_t kPatternCountOffset = 86, kPatternCountSize = 8;
inline constexpr std::size_t kRecordCountOffset = 94, kRecordCountSize = 8;
inline constexpr std::size_t kIndexLengthOffset = 102, kIndexLengthSize = 10;
inline constexpr std::size_t kHeaderSize = 112;

// The header fields as the loaders see them, unscrambled.
struct Header {
  std::string signature;  // spaces removed
  int32_t patternCount = 0;
  int32_t recordCount = 0;
  int32_t indexLength = 0;
};

// Decimal as the loaders read it: leading white space, an optional sign,
// digits up to the first other character; no digits gives 0. Values beyond
// the 32-bit range saturate instead of wrapping.
inline int32_t ParseDecimal(std::string_view text) {
  return ParseLeadingDecimal(text);
}

// Unscrambles one fixed field: the bytes up to the first NUL of the field.
std::string FieldText(std::string_view field);

// Parses the 112 header bytes (fewer bytes: missing ones read as NUL).
Header ParseHeader(std::string_view bytes);

// True when the signature field's first len(expected) bytes equal `expected`.
bool SignatureMatches(std::string_view field, std::string_view expected);

// The record lengths of a plain index text. Entries that are not numbers, or
// negative, read as 0 (a negative length can never be cut from the stream).
class RecordIndex {
 public:
  explicit RecordIndex(std::string_view plainIndex);
  // Length of record i; records past the index have length 0.
  uint32_t Length(int64_t i) const {
    return (i >= 0 && static_cast<uint64_t>(i) < lengths_.size()) ? lengths_[i] : 0;
  }
  std::size_t size() const { return lengths_.size(); }

 private:
  std::vector<uint32_t> lengths_;
};

// Records split at the field separator as the record grammar splits them.
using grammar::SplitFields;

}  // namespace vyr::db
