#include "engine/model/seen_sets.h"

#include "common/text.h"

namespace vyr {

bool SeenSets::SeenBefore(int kind, std::string_view text) {
  if (kind < 0 || kind >= static_cast<int>(sets_.size())) return false;
  return !sets_[kind].insert(ToLower(text)).second;
}

void SeenSets::Clear() {
  // Swapped out rather than cleared: clear() keeps the buckets of a large scan.
  for (auto& set : sets_) std::unordered_set<std::string>().swap(set);
}

}  // namespace vyr
