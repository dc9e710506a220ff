// Damaged copies of a good database image, for the loaders' damage tests:
// each stays whole up to its compressed stream and is broken inside it.
#pragma once

#include <string>
#include <vector>

#include "engine/db/db_format.h"

namespace vyr::test {

struct DamagedDatabase {
  const char* name;
  std::string image;
};

inline std::vector<DamagedDatabase> DamagedDatabases(const std::string& image) {
  const std::size_t streamStart = db::kHeaderSize + db::ParseHeader(image).indexLength;
  std::string flipped = image;
  for (std::size_t i = streamStart + 2; i < flipped.size(); i += 5)
    flipped[i] = static_cast<char>(~flipped[i]);
  return {
      {"cut inside the stream", image.substr(0, streamStart + (image.size() - streamStart) / 2)},
      {"check value cut off", image.substr(0, image.size() - 1)},
      {"stream bytes flipped", flipped},
      {"no stream", image.substr(0, streamStart)},
  };
}

}  // namespace vyr::test
