// What one scan pass has learnt about the names below a registry key or a
// folder: the probes ask mostly for things that are not there, and once a
// parent's names are listed, an absent name is answered from memory instead
// of a call into the system. Only absence is ever answered here; a name that
// is listed is probed for real, so that every result and text still comes
// from the system. The index lives for one pass (probes/probe_index.h): an
// object that another program creates during a scan may be seen only by the
// next scan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vyr {

// Hashing by text view: the probes look names up without building strings.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// The names below one parent, as far as they are known.
struct ParentListing {
  enum class State {
    kUnlisted,  // not listed (yet): every probe below it goes to the system
    kListed,    // `names` holds every name below it
    kAbsent,    // the parent itself does not exist
  };
  State state = State::kUnlisted;
  uint32_t misses = 0;  // probes below it that found nothing, while unlisted
  uint32_t size = 0;    // its number of entries, once asked for (0: not asked)
  NameSet names;        // folded as the system compares names
};

struct ProbeIndex {
  // Subkeys of a key, by view, root and folded key path.
  TextMap<ParentListing> subkeys;
  // Value names of a key, by the same.
  TextMap<ParentListing> values;
  // Entries of a folder, by the folded path that reaches it.
  TextMap<ParentListing> entries;
  // Whether the other view of 64-bit Windows holds a key of its own at a
  // place, by root and folded key path.
  TextMap<bool> ownInOtherView;
  // The folded text of the probe being answered, reused from probe to probe.
  std::string scratch;
};

}  // namespace vyr
