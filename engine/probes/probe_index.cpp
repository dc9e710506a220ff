#include "engine/probes/probe_index.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/folder.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/model/state.h"

namespace vyr::probes {
namespace {

using State = ParentListing::State;

// A parent is listed once it has missed this often and the misses reach
// half its entries.
constexpr uint32_t kMinMisses = 2;
constexpr uint32_t kEntriesPerMiss = 2;

ProbeIndex* Index() {
  return Engine().probeIndex.get();
}

char Folded(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends `path` folded as the index keeps names; false for a path with a
// name the system might match otherwise than the index would: letter case
// beyond ASCII, control bytes, an empty name (doubled, leading or trailing
// separators) and, for files, wildcards, short-name marks, streams and the
// trailing dots and blanks that Windows drops.
bool AppendFolded(std::string& out, std::string_view path, bool files) {
  std::size_t nameStart = out.size();
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20) return false;
    if (c == '\\') {
      if (out.size() == nameStart) return false;
      if (files && (out.back() == '.' || out.back() == ' ')) return false;
      out += c;
      nameStart = out.size();
      continue;
    }
    if (files && std::string_view("*?<>\"~/:|").find(c) != std::string_view::npos) return false;
    out += Folded(c);
  }
  if (out.size() == nameStart) return false;
  return !(files && (out.back() == '.' || out.back() == ' '));
}

// The text a key's owner, its view and root, begins the key's with.
void KeyHead(std::string& out, Wow64View view, uint32_t root) {
  out.clear();
  out += static_cast<char>('0' + static_cast<int>(view));
  out += ':';
  out += std::to_string(root);
  out += ':';
}

// The index's text of a key into `out`: view, root and the folded path.
// Gives where the path starts (the root's own text ends there), or nullopt
// for a path the index cannot fold.
std::optional<std::size_t> KeyText(std::string& out, Wow64View view, uint32_t root,
                                   std::string_view key) {
  KeyHead(out, view, root);
  const std::size_t rootEnd = out.size();
  if (!AppendFolded(out, key, false)) return std::nullopt;
  return rootEnd;
}

// Folds `path` into `name` as AppendFolded does (with `files`, a path from
// "c:\\" on; otherwise a key path after the owner's text), hashing each
// parent on the way. What the name asked about last shares with it up to a
// separator is kept, folded and hashed as it was. False for a path the index
// cannot fold.
bool FoldName(FoldedName& name, std::string_view path, bool files) {
  // The parents kept: those whose separator lies within the text shared
  // (for a key, the owner's own text at least).
  std::size_t kept = 0;
  if (name.valid) {
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(name.raw.begin(), name.raw.end(), path.begin(), path.end()).first -
        name.raw.begin());
    kept = name.ends.size();
    while (kept > (files ? 0 : 1) && name.ends[kept - 1] - name.head >= shared) --kept;
  }
  std::size_t hash = 0;
  if (kept == 0) {
    name.valid = false;
    if (path.size() < 4 || path[1] != ':' || path[2] != '\\' || !IsAsciiLetter(path[0])) {
      return false;
    }
    name.text.assign({Folded(path[0]), ':'});
    name.ends.assign(1, name.text.size());
    name.hashes.assign(1, TextHash::Of(name.text));
    hash = TextHash::On(name.hashes[0], '\\');
    name.text += '\\';
  } else {
    name.ends.resize(kept);
    name.hashes.resize(kept);
    const bool atOwner = !files && kept == 1;
    name.text.resize(atOwner ? name.head : name.ends[kept - 1] + 1);
    hash = atOwner ? name.hashes[0] : TextHash::On(name.hashes[kept - 1], '\\');
  }
  name.raw.assign(path);
  // Until it is folded in full, the name keeps only its owner's text.
  name.valid = !files;
  const auto fail = [&name] {
    name.raw.clear();
    name.ends.resize(1);
    name.hashes.resize(1);
    name.text.resize(name.head);
    return false;
  };
  std::string& out = name.text;
  std::size_t nameStart = out.size();
  for (const char c : path.substr(out.size() - name.head)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20) return fail();
    if (c == '\\') {
      if (out.size() == nameStart) return fail();
      if (files && (out.back() == '.' || out.back() == ' ')) return fail();
      name.ends.push_back(out.size());
      name.hashes.push_back(hash);
      hash = TextHash::On(hash, c);
      out += c;
      nameStart = out.size();
      continue;
    }
    if (files && std::string_view("*?<>\"~/:|").find(c) != std::string_view::npos) return fail();
    const char folded = Folded(c);
    hash = TextHash::On(hash, folded);
    out += folded;
  }
  if (out.size() == nameStart) return fail();
  if (files && (out.back() == '.' || out.back() == ' ')) return fail();
  name.hash = hash;
  name.valid = true;
  return true;
}

// The folded text of root\key in `view`, in the slot of its owner (the
// least recently asked one when it has none); null for a path the index
// cannot fold.
const FoldedName* FoldKey(ProbeIndex& index, Wow64View view, uint32_t root, std::string_view key) {
  const uint64_t owner = (uint64_t{static_cast<uint32_t>(view)} << 32) | root;
  FoldedName* slot = &index.keys[0];
  for (FoldedName& candidate : index.keys) {
    if (candidate.owner == owner) {
      slot = &candidate;
      break;
    }
    if (candidate.used < slot->used) slot = &candidate;
  }
  if (slot->owner != owner) {
    slot->owner = owner;
    KeyHead(slot->text, view, root);
    slot->head = slot->text.size();
    slot->ends.assign(1, slot->head);
    slot->hashes.assign(1, TextHash::Of(slot->text));
    slot->raw.clear();
    slot->valid = true;
  }
  slot->used = ++index.keysAsked;
  return FoldName(*slot, key, false) ? slot : nullptr;
}

// The folded path, in the files' slot; null for any form but "c:\\..." that
// the index can fold.
const FoldedName* FoldFile(ProbeIndex& index, std::string_view path) {
  return FoldName(index.files, path, true) ? &index.files : nullptr;
}

// True when a listed parent of `name` (its parents are its text up to each
// of its `ends`) lacks the next name on the way, or is itself known to be
// absent.
bool AbsentBelowListed(const TextMap<ParentListing>& listings, const FoldedName& name) {
  const std::string_view text = name.text;
  for (std::size_t i = 0; i < name.ends.size(); ++i) {
    const std::size_t parentEnd = name.ends[i];
    const std::size_t nameStart = text[parentEnd] == '\\' ? parentEnd + 1 : parentEnd;
    const std::size_t nameEnd = i + 1 < name.ends.size() ? name.ends[i + 1] : text.size();
    const auto it = listings.find(TextHash::Hashed{text.substr(0, parentEnd), name.hashes[i]});
    if (it == listings.end()) continue;
    if (it->second.state == State::kAbsent) return true;
    if (it->second.state == State::kListed &&
        !it->second.names.contains(text.substr(nameStart, nameEnd - nameStart))) {
      return true;
    }
  }
  return false;
}

// The parent of the folded name at `text`: the text before its last
// separator, or `rootEnd` characters for a name directly below the root.
std::string_view ParentOf(std::string_view text, std::size_t rootEnd) {
  const std::size_t cut = text.rfind('\\');
  return text.substr(0, cut == std::string_view::npos || cut < rootEnd ? rootEnd : cut);
}

// The listing of `parent`, made when it is not there yet.
ParentListing& ListingOf(TextMap<ParentListing>& listings, std::string_view parent) {
  const auto it = listings.find(parent);
  if (it != listings.end()) return it->second;
  return listings.emplace(std::string(parent), ParentListing{}).first->second;
}

// One more miss below an unlisted parent: true when it is time to look at
// the parent (its second miss, and then whenever the misses may reach half
// of the size it is known to have).
bool CountMiss(ParentListing& listing) {
  if (listing.state != State::kUnlisted) return false;
  if (++listing.misses < kMinMisses) return false;
  return listing.size == 0 || listing.size - 1 <= listing.misses * kEntriesPerMiss;
}

// ---- registry --------------------------------------------------------------

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

template <class List, class Entry>
void ListNames(ParentListing& listing, List list, const auto& nameOf) {
  NameSet names;
  Entry entry;
  for (LONG result; (result = list.Next(entry)) != ERROR_NO_MORE_ITEMS;) {
    // An entry that cannot be read leaves the listing incomplete: not used.
    if (result != ERROR_SUCCESS) return;
    names.insert(ToLower(nameOf(entry)));
  }
  listing.names = std::move(names);
  listing.state = State::kListed;
}

// Looks at the parent of a miss (`path`, folded, below the root): learns
// that it is absent (and tells its own parent), or asks for its size, and
// lists its subkeys (or with `values` its value names) once that is cheaper
// than the misses.
void LookAtKey(ParentListing& listing, Wow64View view, uint32_t root, std::string_view path,
               bool values) {
  win::ViewedKey parent;
  const LONG result = win::OpenKeyInView(win::RootKey(root), path,
                                         KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, view, parent);
  if (!parent) {
    if (!IsAbsent(result) || values) return;
    listing.state = State::kAbsent;
    if (!path.empty()) NoteKeyAbsent(view, root, path);
    return;
  }
  if (listing.size == 0) {
    DWORD subkeys = 0, valueCount = 0;
    if (RegQueryInfoKeyA(parent.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         &valueCount, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
    // A merged class key lists the machine's subkeys too: at most this many.
    DWORD mergedSubkeys = 0;
    if (!values && parent.merged &&
        RegQueryInfoKeyA(parent.merged.get(), nullptr, nullptr, nullptr, &mergedSubkeys, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
    listing.size = (values ? valueCount : subkeys + mergedSubkeys) + 1;
  }
  if (listing.size - 1 > listing.misses * kEntriesPerMiss) return;
  if (values) {
    ListNames<win::ValueList, win::Value>(listing, win::ValueList(parent.get()),
                                          [](const win::Value& v) { return v.name; });
  } else {
    ListNames<win::SubkeyList, std::string>(listing,
                                            win::SubkeyList(parent.get(), parent.merged.get()),
                                            [](const std::string& name) { return name; });
  }
}

// ---- files -----------------------------------------------------------------

// The folded path into `out`: "c:" and the folded names after it; false for
// any other form.
bool FoldPath(std::string& out, std::string_view path) {
  out.clear();
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\' || !IsAsciiLetter(path[0])) {
    return false;
  }
  out += Folded(path[0]);
  out += ':';
  out += '\\';
  return AppendFolded(out, path.substr(3), true);
}

// `folder` is "c:" for the root of a drive: its listing is "c:\*". Short
// names are kept beside the long ones: a mask may match either.
void ListFolder(ParentListing& listing, const std::string& folder) {
  NameSet names;
  WIN32_FIND_DATAA entry;
  win::FolderListing list(folder + "\\*");
  while (list.Next(entry)) {
    names.insert(ToLower(entry.cFileName));
    if (entry.cAlternateFileName[0] != '\0') names.insert(ToLower(entry.cAlternateFileName));
  }
  if (list.Error() == ERROR_PATH_NOT_FOUND) {
    listing.state = State::kAbsent;
    return;
  }
  if (!list.Complete()) return;
  listing.names = std::move(names);
  listing.state = State::kListed;
}

// Whether `name` (folded) could match `mask` (folded) in a listing: '*' is
// any run of characters, '?' one character or none, '.' a dot or none (so
// "*." and "name.*" keep their meaning for names without an extension).
// Looser than the system, never stricter: a name it rejects is not listed.
// One pass over the name per mask character, whatever the mask.
bool MayMatch(std::string_view mask, std::string_view name) {
  const std::size_t n = name.size();
  std::vector<char> reached(n + 1, 0), next(n + 1, 0);
  reached[0] = 1;  // what the mask read so far can match: name[0, j)
  for (const char c : mask) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t j = 0; j <= n; ++j) {
      if (!reached[j]) continue;
      any = true;
      if (c == '*') {
        std::fill(next.begin() + static_cast<std::ptrdiff_t>(j), next.end(), 1);
        break;
      }
      const bool oneMore = j < n && (c == '?' || name[j] == c);
      if (c == '?' || c == '.') next[j] = 1;
      if (oneMore) next[j + 1] = 1;
    }
    if (!any) return false;
    reached.swap(next);
  }
  return reached[n] != 0;
}

}  // namespace

ProbeIndexScope::ProbeIndexScope() {
  EngineState& e = Engine();
  if (e.probeIndexEnabled) e.probeIndex = std::make_unique<ProbeIndex>();
}

ProbeIndexScope::~ProbeIndexScope() {
  Engine().probeIndex.reset();
}

bool KeyKnownAbsent(Wow64View view, uint32_t root, std::string_view key) {
  ProbeIndex* index = Index();
  if (!index) return false;
  const FoldedName* name = FoldKey(*index, view, root, key);
  return name && AbsentBelowListed(index->subkeys, *name);
}

void NoteKeyAbsent(Wow64View view, uint32_t root, std::string_view key) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::string text;
  const std::optional<std::size_t> rootEnd = KeyText(text, view, root, key);
  if (!rootEnd) return;
  const std::string_view parent = ParentOf(text, *rootEnd);
  ParentListing& listing = ListingOf(index->subkeys, parent);
  if (!CountMiss(listing)) return;
  LookAtKey(listing, view, root, parent.substr(*rootEnd), false);
}

bool ValueKnownAbsent(Wow64View view, uint32_t root, std::string_view key, std::string_view name) {
  ProbeIndex* index = Index();
  if (!index) return false;
  const FoldedName* keyName = FoldKey(*index, view, root, key);
  if (!keyName) return false;
  if (AbsentBelowListed(index->subkeys, *keyName)) return true;
  const auto it = index->values.find(TextHash::Hashed{keyName->text, keyName->hash});
  if (it == index->values.end() || it->second.state != State::kListed) return false;
  std::string& folded = index->name;
  folded.clear();
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    folded += Folded(c);
  }
  return !it->second.names.contains(std::string_view(folded));
}

void NoteValueAbsent(Wow64View view, uint32_t root, std::string_view key) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::string text;
  const std::optional<std::size_t> rootEnd = KeyText(text, view, root, key);
  if (!rootEnd) return;
  ParentListing& listing = ListingOf(index->values, text);
  if (!CountMiss(listing)) return;
  LookAtKey(listing, view, root, std::string_view(text).substr(*rootEnd), true);
}

std::optional<bool> KnownOwnKeyInOtherView(uint32_t root, std::string_view key) {
  ProbeIndex* index = Index();
  if (!index) return std::nullopt;
  const FoldedName* name = FoldKey(*index, Wow64View::kNone, root, key);
  if (!name) return std::nullopt;
  const auto it = index->ownInOtherView.find(TextHash::Hashed{name->text, name->hash});
  if (it == index->ownInOtherView.end()) return std::nullopt;
  return it->second;
}

void NoteOwnKeyInOtherView(uint32_t root, std::string_view key, bool own) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::string text;
  if (KeyText(text, Wow64View::kNone, root, key)) {
    index->ownInOtherView.insert_or_assign(std::move(text), own);
  }
}

bool PathKnownAbsent(std::string_view path) {
  ProbeIndex* index = Index();
  if (!index) return false;
  const FoldedName* name = FoldFile(*index, path);
  return name && AbsentBelowListed(index->entries, *name);
}

void NotePathAbsent(std::string_view path, bool folderMissing) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::string text;
  if (!FoldPath(text, path)) return;
  std::string_view name = text;
  // The folder of the path, and up the tree while folders turn out absent.
  while (name.size() > 3) {
    const std::string_view folder = ParentOf(name, 2);
    ParentListing& listing = ListingOf(index->entries, folder);
    if (folderMissing) {
      // The system said the folder itself is not there: one name less below
      // its own folder.
      listing.state = State::kAbsent;
      folderMissing = false;
      name = folder;
      continue;
    }
    if (!CountMiss(listing)) return;
    ListFolder(listing, std::string(folder));
    if (listing.state != State::kAbsent) return;
    name = folder;
  }
}

bool MaskKnownEmpty(std::string_view reachedFolder, std::string_view mask) {
  ProbeIndex* index = Index();
  if (!index || mask.empty() || mask.size() > 64) return false;
  std::string& folded = index->name;
  folded.clear();
  for (const char c : mask) {
    const auto byte = static_cast<unsigned char>(c);
    // The system's own wildcards '<', '>' and '"', paths and anything beyond
    // ASCII are not read here.
    if (byte >= 0x80 || byte < 0x20 ||
        std::string_view("<>\"\\/:|").find(c) != std::string_view::npos) {
      return false;
    }
    folded += Folded(c);
  }
  const FoldedName* name = FoldFile(*index, reachedFolder);
  if (!name) return false;
  const auto it = index->entries.find(TextHash::Hashed{name->text, name->hash});
  if (it != index->entries.end()) {
    if (it->second.state == State::kAbsent) return true;
    if (it->second.state == State::kListed) {
      for (const std::string& name : it->second.names) {
        if (MayMatch(folded, name)) return false;
      }
      return true;
    }
  }
  // A folder on the way is missing from its listed parent.
  return AbsentBelowListed(index->entries, *name);
}

void NoteMaskEmpty(std::string_view reachedFolder) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::string text;
  if (!FoldPath(text, reachedFolder)) return;
  ParentListing& listing = ListingOf(index->entries, text);
  if (CountMiss(listing)) ListFolder(listing, text);
}

}  // namespace vyr::probes
