/*
 * Lists what a ZIP file holds by reading no more than its last megabyte. ArchiveItems loads that
 * tail and passes it to CentralDirectoryNames, which searches backwards for the end record and
 * then walks the entries before it. All positions count from the start of the buffer, not of the
 * file. A file that can't be opened or parsed gives an empty list.
 */
#include "tools/vyrgui/archive_contents.h"

#include <cstdint>
#include <fstream>

#include "tools/vyrgui/texts.h"

namespace vyr::gui {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

// Reads little-endian, highest byte first: 50 4B 05 06 gives 0x06054b50. The caller must keep at +
// bytes within b.
uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

}  // namespace

std::vector<std::string> CentralDirectoryNames(const std::string& b) {
  std::vector<std::string> names;
  if (b.size() < kEndSize) return names;
  // The end record is the last one whose signature fits before the end.
  std::size_t end = b.size() - kEndSize;
  for (;;) {
    if (Le(b, end, 4) == kEndSignature) break;
    // A comment of at most 65535 bytes can follow the end record, so looking further back is
    // pointless.
    if (end == 0 || b.size() - end > kEndSize + kMaxComment) return names;
    --end;
  }
  const uint32_t directorySize = Le(b, end + 12, 4);
  if (directorySize > end) return names;
  // Worked out from the directory's size, because its stored offset counts from the file's start
  // and would be wrong in a tail.
  std::size_t at = end - directorySize;
  const uint32_t count = Le(b, end + 10, 2);
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kEntrySize > end || Le(b, at, 4) != kEntrySignature) break;
    const std::size_t nameLength = Le(b, at + 28, 2);
    const std::size_t extra = Le(b, at + 30, 2), comment = Le(b, at + 32, 2);
    if (at + kEntrySize + nameLength > end) break;
    names.push_back(b.substr(at + kEntrySize, nameLength));
    at += kEntrySize + nameLength + extra + comment;
  }
  return names;
}

std::vector<std::string> ArchiveItems(const std::string& archivePath) {
  std::ifstream in(archivePath, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  // The central directory of a backup is a small part of it; a megabyte
  // holds thousands of names.
  const std::streamoff tail = size < (1 << 20) ? size : (1 << 20);
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail);
  if (!in.read(bytes.data(), tail)) return {};
  std::vector<std::string> items;
  bool registry = false;
  for (std::string name : CentralDirectoryNames(bytes)) {
    // The archive's own list of what it holds is nothing that came back.
    if (name == "Manifest.txt") continue;
    // Only top-level .reg files count; one inside a folder is listed by name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".reg") == 0 &&
        name.find('/') == std::string::npos) {
      registry = true;
      continue;
    }
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    items.push_back(name);
  }
  if (registry) items.push_back(text::kRegistryEntries);
  return items;
}

}  // namespace vyr::gui
