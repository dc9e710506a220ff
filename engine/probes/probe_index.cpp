#include "engine/probes/probe_index.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/folder.h"
#include "common/win/registry.h"
#include "common/win/wow64.h"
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

// The name as the index keeps it; nullopt for a name the system might match
// otherwise than the index would (letter case beyond ASCII, wildcards ...).
std::optional<std::string> Folded(std::string_view name, bool fileName) {
  if (name.empty()) return std::nullopt;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20) return std::nullopt;
    if (fileName && std::string_view("*?<>\"~/:").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (fileName && (name.back() == '.' || name.back() == ' ' || name == "." || name == "..")) {
    return std::nullopt;
  }
  return ToLower(name);
}

// The components of a path below its root; nullopt when one cannot be
// folded or is empty (doubled, leading or trailing separators).
std::optional<std::vector<std::string>> Components(std::string_view path, bool fileName) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    std::optional<std::string> part = Folded(path.substr(start, end - start), fileName);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// The index's name of a key: view, root and folded path.
std::string KeyName(Wow64View view, uint32_t root, std::string_view folded) {
  std::string name = std::to_string(static_cast<int>(view)) + ":" + std::to_string(root) + ":";
  name += folded;
  return name;
}

// True when a listed ancestor of the path lacks the next name on the way.
bool AbsentBelowListed(const std::unordered_map<std::string, ParentListing>& listings,
                       const std::vector<std::string>& parts, std::size_t first,
                       const auto& nameOf) {
  for (std::size_t depth = first; depth < parts.size(); ++depth) {
    const auto it = listings.find(nameOf(depth));
    if (it == listings.end()) continue;
    if (it->second.state == State::kAbsent) return true;
    if (it->second.state == State::kListed && !it->second.names.contains(parts[depth])) return true;
  }
  return false;
}

// ---- registry --------------------------------------------------------------

win::UniqueKey OpenParent(Wow64View view, uint32_t root, const std::string& key, LONG& result) {
  win::UniqueKey opened;
  result = win::OpenKey(win::RootKey(root), key,
                        KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | win::ViewAccess(view), opened);
  return opened;
}

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

void ListSubkeys(ParentListing& listing, HKEY key) {
  std::unordered_set<std::string> names;
  win::SubkeyList list(key);
  std::string name;
  for (LONG result; (result = list.Next(name)) != ERROR_NO_MORE_ITEMS;) {
    // An entry that cannot be read leaves the listing incomplete: not used.
    if (result != ERROR_SUCCESS) return;
    names.insert(ToLower(name));
  }
  listing.names = std::move(names);
  listing.state = State::kListed;
}

void ListValueNames(ParentListing& listing, HKEY key) {
  std::unordered_set<std::string> names;
  win::ValueList list(key);
  win::Value value;
  for (LONG result; (result = list.Next(value)) != ERROR_NO_MORE_ITEMS;) {
    if (result != ERROR_SUCCESS) return;
    names.insert(ToLower(value.name));
  }
  listing.names = std::move(names);
  listing.state = State::kListed;
}

// One more miss below the parent `parts[0..count)`; lists the parent when
// that has become cheaper than the misses, and learns when it is absent.
void NoteMissBelow(Wow64View view, uint32_t root, const std::vector<std::string>& parts,
                   std::size_t count) {
  ProbeIndex* index = Index();
  if (!index) return;
  const std::string folded = Join(parts, count);
  ParentListing& listing = index->subkeys[KeyName(view, root, folded)];
  if (listing.state != State::kUnlisted) return;
  if (++listing.misses < kMinMisses) return;
  LONG result = ERROR_SUCCESS;
  const win::UniqueKey parent = OpenParent(view, root, folded, result);
  if (!parent) {
    if (!IsAbsent(result)) return;
    listing.state = State::kAbsent;
    listing.names.clear();
    if (count > 0) NoteMissBelow(view, root, parts, count - 1);
    return;
  }
  if (listing.size == 0) {
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(parent.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
    listing.size = subkeys + 1;
  }
  if (listing.size - 1 <= listing.misses * kEntriesPerMiss) ListSubkeys(listing, parent.get());
}

// ---- files -----------------------------------------------------------------

// "C:" and the folded components after it; nullopt for any other form.
std::optional<std::vector<std::string>> PathParts(std::string_view path) {
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\' || !IsAsciiLetter(path[0])) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> rest = Components(path.substr(3), true);
  if (!rest) return std::nullopt;
  rest->insert(rest->begin(), ToLower(path.substr(0, 2)));
  return rest;
}

// `folder` is "c:" for the root of a drive: its listing is "c:\*".
void ListFolder(ParentListing& listing, const std::string& folder) {
  std::unordered_set<std::string> names;
  WIN32_FIND_DATAA entry;
  win::FolderListing list(folder + "\\*");
  while (list.Next(entry)) names.insert(ToLower(entry.cFileName));
  if (list.Error() == ERROR_PATH_NOT_FOUND) {
    listing.state = State::kAbsent;
    return;
  }
  if (!list.Complete()) return;
  listing.names = std::move(names);
  listing.state = State::kListed;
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
  const ProbeIndex* index = Index();
  if (!index) return false;
  const std::optional<std::vector<std::string>> parts = Components(key, false);
  if (!parts) return false;
  return AbsentBelowListed(index->subkeys, *parts, 0, [&](std::size_t depth) {
    return KeyName(view, root, Join(*parts, depth));
  });
}

void NoteKeyAbsent(Wow64View view, uint32_t root, std::string_view key) {
  if (!Index()) return;
  const std::optional<std::vector<std::string>> parts = Components(key, false);
  if (parts) NoteMissBelow(view, root, *parts, parts->size() - 1);
}

bool ValueKnownAbsent(Wow64View view, uint32_t root, std::string_view key, std::string_view name) {
  const ProbeIndex* index = Index();
  if (!index) return false;
  if (KeyKnownAbsent(view, root, key)) return true;
  const std::optional<std::vector<std::string>> parts = Components(key, false);
  if (!parts) return false;
  const auto it = index->values.find(KeyName(view, root, Join(*parts, parts->size())));
  if (it == index->values.end() || it->second.state != State::kListed) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return !it->second.names.contains(ToLower(name));
}

void NoteValueAbsent(Wow64View view, uint32_t root, std::string_view key) {
  ProbeIndex* index = Index();
  if (!index) return;
  const std::optional<std::vector<std::string>> parts = Components(key, false);
  if (!parts) return;
  const std::string folded = Join(*parts, parts->size());
  ParentListing& listing = index->values[KeyName(view, root, folded)];
  if (listing.state != State::kUnlisted || ++listing.misses < kMinMisses) return;
  LONG result = ERROR_SUCCESS;
  const win::UniqueKey opened = OpenParent(view, root, folded, result);
  if (!opened) return;
  if (listing.size == 0) {
    DWORD values = 0;
    if (RegQueryInfoKeyA(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
    listing.size = values + 1;
  }
  if (listing.size - 1 <= listing.misses * kEntriesPerMiss) ListValueNames(listing, opened.get());
}

bool PathKnownAbsent(std::string_view path) {
  const ProbeIndex* index = Index();
  if (!index) return false;
  const std::optional<std::vector<std::string>> parts = PathParts(path);
  if (!parts) return false;
  return AbsentBelowListed(index->entries, *parts, 1,
                           [&](std::size_t depth) { return Join(*parts, depth); });
}

void NotePathAbsent(std::string_view path) {
  ProbeIndex* index = Index();
  if (!index) return;
  std::optional<std::vector<std::string>> parts = PathParts(path);
  if (!parts) return;
  // The folder of the path, and up the tree while folders turn out absent.
  for (std::size_t count = parts->size() - 1; count >= 1; --count) {
    const std::string folder = Join(*parts, count);
    ParentListing& listing = index->entries[folder];
    if (listing.state != State::kUnlisted || ++listing.misses < kMinMisses) return;
    ListFolder(listing, folder);
    if (listing.state != State::kAbsent || count == 1) return;
  }
}

}  // namespace vyr::probes
