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
#include <vector>

namespace vyr {

// Hashing by text view: the probes look names up without building strings.
// FNV-1a, so that a text's hash carries on from its prefix's: a probe hashes
// each parent on its way once, in the pass that folds it.
struct TextHash {
  using is_transparent = void;
  static constexpr std::size_t kSeed =
      sizeof(std::size_t) == 8 ? std::size_t(14695981039346656037ull) : std::size_t(2166136261u);
  static constexpr std::size_t kPrime =
      sizeof(std::size_t) == 8 ? std::size_t(1099511628211ull) : std::size_t(16777619u);
  static std::size_t On(std::size_t hash, char c) noexcept {
    return (hash ^ static_cast<unsigned char>(c)) * kPrime;
  }
  static std::size_t Of(std::string_view text, std::size_t hash = kSeed) noexcept {
    for (const char c : text) hash = On(hash, c);
    return hash;
  }
  std::size_t operator()(std::string_view text) const noexcept { return Of(text); }
  // A text whose hash is known already.
  struct Hashed {
    std::string_view text;
    std::size_t hash;
  };
  std::size_t operator()(const Hashed& key) const noexcept { return key.hash; }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  bool operator()(const TextHash::Hashed& a, std::string_view b) const noexcept {
    return a.text == b;
  }
  bool operator()(std::string_view a, const TextHash::Hashed& b) const noexcept {
    return a == b.text;
  }
};
using NameSet = std::unordered_set<std::string, TextHash, TextEqual>;
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, TextEqual>;

// The folded text of the last name the index was asked about below one
// owner (a view and root, or the file system), with the hash of each parent
// on its way: the next question below the same parent folds and hashes only
// what comes after it.
struct FoldedName {
  uint64_t owner = UINT64_MAX;      // none yet
  uint64_t used = 0;                // when it was asked about last
  bool valid = false;               // what follows describes `raw`
  std::size_t head = 0;             // the length of the owner's text
  std::string raw;                  // the path as asked for
  std::string text;                 // the owner's text and the folded path
  std::vector<std::size_t> ends;    // where each parent of the name ends in text
  std::vector<std::size_t> hashes;  // of text[0, ends[i])
  std::size_t hash = 0;             // of text
};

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
  // The names asked about last: for the key owners used most recently (a
  // probe looks in both views and below more than one root), and the files.
  FoldedName keys[6];
  uint64_t keysAsked = 0;
  FoldedName files;
  // The folded value name or mask being answered, reused from probe to probe.
  std::string name;
};

}  // namespace vyr
