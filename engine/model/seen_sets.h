// Per-scan duplicate check of evidence texts: one piece of evidence becomes at
// most one item per scan, however many records or probes meet it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vyr {

enum SeenKind : int { kSeenFile = 0, kSeenFolder = 1, kSeenRegistry = 2 };

class SeenSets {
 public:
  // True when the lower-cased text was offered before with this kind; otherwise
  // records it and returns false. Kinds other than 0..2 record nothing.
  bool SeenBefore(int kind, std::string_view text);
  void Clear();

 private:
  std::array<std::unordered_set<std::string>, 3> sets_;
};

}  // namespace vyr
