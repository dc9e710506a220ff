#include "engine/repair/hosts_rewrite.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>

#include "common/text.h"
#include "engine/api/state.h"
#include "engine/platform/handles.h"

namespace vyr {

namespace hosts {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsRemoved(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One line without its line end, after the removal; nothing when it goes.
std::optional<std::string> FilterLine(std::string_view line, const std::vector<std::string>& keys) {
  if (line.empty() || line.front() == '#' || IsBlank(line.front())) return std::string(line);

  std::string key;
  for (const char c : line) {
    if (!IsBlank(c)) key += LowerAscii(c);
  }
  if (IsRemoved(keys, key)) return std::nullopt;

  std::size_t at = 0;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  const std::string address = ToLower(line.substr(0, at));
  const std::size_t namesEnd = std::min(line.find('#', at), line.size());

  // Each name to take out, with the blanks in front of it.
  struct Cut {
    std::size_t from;
    std::size_t to;
  };
  std::vector<Cut> cuts;
  std::size_t names = 0;
  while (at < namesEnd) {
    const std::size_t blanks = at;
    while (at < namesEnd && IsBlank(line[at])) ++at;
    if (at == namesEnd) break;
    const std::size_t start = at;
    while (at < namesEnd && !IsBlank(line[at])) ++at;
    ++names;
    if (IsRemoved(keys, address + ToLower(line.substr(start, at - start)))) {
      cuts.push_back({blanks, at});
    }
  }
  if (cuts.empty()) return std::string(line);
  if (cuts.size() == names) return std::nullopt;
  std::string out(line);
  for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
    out.erase(cut->from, cut->to - cut->from);
  return out;
}

}  // namespace

std::string StagingPath(std::string_view hostsPath) {
  return std::string(hostsPath) + ".vyr-new";
}

std::string RemoveEntries(std::string_view text, const std::vector<std::string>& removedKeys) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    std::size_t contentSize = line.size();
    if (contentSize > 0 && line[contentSize - 1] == '\n') --contentSize;
    if (contentSize > 0 && line[contentSize - 1] == '\r') --contentSize;
    if (std::optional<std::string> kept = FilterLine(line.substr(0, contentSize), removedKeys)) {
      out += *kept;
      out += line.substr(contentSize);
    }
    start = end;
  }
  return out;
}

}  // namespace hosts

namespace {

using platform::UniqueFile;

constexpr DWORD kChunk = 64 * 1024;
// Attributes that keep MoveFileExA from replacing a file.
constexpr DWORD kProtecting =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::optional<std::string> ReadWhole(const std::string& path) {
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string text;
  std::string piece(kChunk, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), piece.data(), kChunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return text;
    text.append(piece, 0, got);
  }
}

bool WriteWhole(const std::string& path, std::string_view text) {
  // A staging file left behind by an interrupted rewrite is ours to replace.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  while (!text.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), kChunk));
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), size, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return FlushFileBuffers(file.get()) != 0;
}

// Puts `text` in place of the file at `path` in one rename; on any failure the
// old file stays, with its attributes.
void ReplaceContent(const std::string& path, std::string_view text) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const std::string staging = hosts::StagingPath(path);
  if (!WriteWhole(staging, text)) {
    DeleteFileA(staging.c_str());
    return;
  }
  const bool cleared =
      (attributes & kProtecting) && SetFileAttributesA(path.c_str(), attributes & ~kProtecting);
  const bool moved = MoveFileExA(staging.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) DeleteFileA(staging.c_str());
  if (moved || cleared) SetFileAttributesA(path.c_str(), attributes);
}

void Rewrite(std::string_view hostsPath, std::string_view entryKey) {
  std::vector<std::string> keys;
  if (!entryKey.empty()) keys.emplace_back(entryKey);
  for (HostsEntry& entry : Engine().hostsTable) {
    if (!entryKey.empty() && entry.key == entryKey) entry.removed = 1;
    if (entry.removed && std::find(keys.begin(), keys.end(), entry.key) == keys.end()) {
      keys.push_back(entry.key);
    }
  }
  if (keys.empty()) return;

  const std::string path(hostsPath);
  if (path.empty() || path.find('\0') != std::string::npos) return;
  const std::optional<std::string> text = ReadWhole(path);
  if (!text) return;
  const std::string kept = hosts::RemoveEntries(*text, keys);
  if (kept != *text) ReplaceContent(path, kept);
}

}  // namespace

int RewriteHostsFile(std::string_view hostsPath, std::string_view entryKey) {
  try {
    Rewrite(hostsPath, entryKey);
  } catch (const std::bad_alloc&) {
    // No memory for the file's text: it stays as it was.
  }
  return 1;
}

}  // namespace vyr
