/*
 * Reads whole files and writes them by way of a staging file beside the target, renamed into place
 * once its text is on disk. ReplaceFileContent requires an existing file and carries its
 * attributes over; WriteNewFile requires that none exists. Both remove the staging file when a
 * step fails. The staging name is fixed for each path, so two writers of one path would share it.
 */
#include "engine/repair/file_replace.h"

#include <algorithm>

#include "common/win/handles.h"
#include "common/win/link_check.h"
#include "engine/platform/platform.h"

namespace vyr {

namespace {

using win::UniqueFile;

constexpr DWORD kChunk = 64 * 1024;
// Attributes that keep MoveFileExA from replacing a file.
constexpr DWORD kProtecting =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The file is opened without sharing, and its handle closes on return, so the caller can rename it
// straight afterwards.
bool WriteWhole(const std::string& path, std::string_view text) {
  // A file left behind by an interrupted rewrite is ours to replace.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  while (!text.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), kChunk));
    DWORD written = 0;
    // A call may write less than asked, so the text advances by what was written; zero progress
    // counts as failure, or the loop would not end. 150000 bytes go out as 65536, 65536 and 18928
    // when each call writes in full.
    if (!WriteFile(file.get(), text.data(), size, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  // Flushed before the rename, so that the new name does not come to stand for text that is not on
  // disk yet.
  return FlushFileBuffers(file.get()) != 0;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string text;
  std::string piece(kChunk, '\0');
  for (;;) {
    DWORD got = 0;
    // A read error drops what was gathered so far: callers get the whole text or nothing.
    if (!ReadFile(file.get(), piece.data(), kChunk, &got, nullptr)) return std::nullopt;
    if (got == 0) return text;
    text.append(piece, 0, got);
  }
}

std::string ReplacementPath(std::string_view path) {
  return std::string(path) + ".vyr-new";
}

bool ReplaceFileContent(const std::string& path, std::string_view text) {
  // Read before anything changes: it proves the file exists and is what gets restored at the end.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The rename would put a plain file where the link was, and what it points
  // to would keep the old text.
  if (IsLink(path)) return false;
  const std::string staging = ReplacementPath(path);
  if (!WriteWhole(staging, text)) {
    DeleteFileA(staging.c_str());
    return false;
  }
  const bool cleared =
      (attributes & kProtecting) && SetFileAttributesA(path.c_str(), attributes & ~kProtecting);
  const bool moved = MoveFileExA(staging.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) DeleteFileA(staging.c_str());
  // After the move the file carries the staging file's plain attributes; after a failed move the
  // old file lacks the protecting ones if they were cleared. Both cases need the saved set back.
  if (moved || cleared) SetFileAttributesA(path.c_str(), attributes);
  return moved;
}

bool WriteNewFile(const std::string& path, std::string_view text) {
  const std::string staging = ReplacementPath(path);
  if (!WriteWhole(staging, text)) {
    DeleteFileA(staging.c_str());
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the rename itself fails when the name is taken, so a file
  // created in the meantime is not overwritten.
  const bool moved = MoveFileExA(staging.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) DeleteFileA(staging.c_str());
  return moved;
}

}  // namespace vyr
