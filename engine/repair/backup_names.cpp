// Names of the staging folder and the archive, and the staging folder's end.
#include "engine/repair/backup.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/file_names.h"
#include "common/text.h"
#include "common/win/folder.h"
#include "common/win/full_path.h"
#include "common/win/handles.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup_paths.h"

namespace vyr {

namespace {

using backup::FolderWithBackslash;
using backup::JoinPath;
using backup::WithoutTrailingSeparators;

// Other folders tried when the threat's name is taken by something that is
// not a staging folder.
constexpr int kMaxStagingAlternatives = 99;

bool IsForbiddenInName(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

void TrimTrailingDotsAndBlanks(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// Forbidden characters replaced, double-byte characters kept whole, at most
// `limit` bytes (never half a character).
std::string ReplaceForbidden(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool pair = IsDBCSLeadByte(c) && i + 1 < text.size() && text[i + 1] != '\0';
    const std::size_t length = pair ? 2 : 1;
    if (out.size() + length > limit) break;
    if (pair) {
      out.append(text.substr(i, 2));
    } else {
      out += IsForbiddenInName(c) ? '_' : static_cast<char>(c);
    }
    i += length;
  }
  return out;
}

bool IsBackupFileName(std::string_view name) {
  return EqualsNoCase(name, kFolderListName) || EqualsNoCase(name, kRegistryFileName) ||
         EqualsNoCase(name, kRegistry64FileName) || EqualsNoCase(name, kManifestName) ||
         ToLower(name).find("%dir%") != std::string::npos;
}

enum class Content { kOnlyBackupFiles, kEmpty, kForeign };

// What the folder holds: nothing, only the files a backup writes, or anything
// else (a subfolder, another file, or a folder that cannot be listed).
Content FolderContent(std::string_view folder) {
  WIN32_FIND_DATAA data;
  win::FolderListing listing(FolderWithBackslash(folder) + "*");
  Content content = Content::kEmpty;
  while (listing.Next(data)) {
    if (win::IsFolder(data) || !IsBackupFileName(data.cFileName)) return Content::kForeign;
    content = Content::kOnlyBackupFiles;
  }
  return listing.Complete() ? content : Content::kForeign;
}

bool IsPlainFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Deletes a folder that holds plain files only, file by file, through the
// long form of its path: a flattened copy's path can be longer than the
// shell's folder deletion reaches.
bool DeleteFlatFolder(const std::string& folder) {
  const int chars = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, nullptr, 0);
  if (chars <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide.data(), chars);
  const std::wstring full = win::FullPath(wide);
  if (full.empty()) return false;
  const std::wstring base =
      full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  WIN32_FIND_DATAW data;
  for (win::WideFolderListing listing(base + L"\\*"); listing.Next(data);) {
    if (win::IsFolder(data)) return false;
    const std::wstring path = base + L"\\" + data.cFileName;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  return RemoveDirectoryW(base.c_str()) != 0;
}

}  // namespace

std::string SafeThreatName(std::string_view threatName) {
  std::string name = ReplaceForbidden(threatName, kMaxBackupNameBytes);
  TrimTrailingDotsAndBlanks(name);
  if (name.empty()) return "_";
  // A leading dot hides the folder on drives that Wine maps to Unix folders,
  // and the shell's folder deletion fails on names beginning with "..".
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  if (IsReservedDeviceName(name)) name.insert(0, 1, '_');
  return name;
}

std::optional<std::string> MakeStagingFolder(std::string_view backupRoot,
                                             std::string_view threatName) {
  if (backupRoot.empty() || backupRoot.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string root(backupRoot);
  CreateDirectoryA(root.c_str(), nullptr);
  const std::string name = SafeThreatName(threatName);
  for (int attempt = 1; attempt <= kMaxStagingAlternatives; ++attempt) {
    const std::string candidate =
        JoinPath(root, attempt == 1 ? name : name + "_" + std::to_string(attempt));
    if (CreateDirectoryA(candidate.c_str(), nullptr)) return candidate + "\\";
    if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return std::nullopt;  // not taken, just impossible (missing root, say)
    }
    // A leftover of an interrupted repair is packed with this one.
    if (IsPlainFolder(candidate) && FolderContent(candidate) == Content::kOnlyBackupFiles) {
      return candidate + "\\";
    }
  }
  return std::nullopt;
}

std::string ArchivePathFor(std::string_view backupRoot, std::string_view timeStamp,
                           std::string_view threatName, int number) {
  if (backupRoot.empty()) return {};
  std::string stamp = ReplaceForbidden(timeStamp, timeStamp.size());
  if (number > 1) {
    const bool closed = !stamp.empty() && stamp.back() == '_';
    if (closed) stamp.pop_back();
    stamp += "-" + std::to_string(number);
    if (closed) stamp += '_';
  }
  std::string fileName = stamp + SafeThreatName(threatName) + ".bak";
  return JoinPath(backupRoot, fileName);
}

bool DeleteStagingFolder(std::string_view stagingFolder) {
  const std::string folder(WithoutTrailingSeparators(stagingFolder));
  if (backup::IsDriveOrRoot(folder) || folder.find('\0') != std::string::npos) return false;
  if (!IsPlainFolder(folder) || FolderContent(folder) == Content::kForeign) return false;
  return DeleteFlatFolder(folder);
}

}  // namespace vyr
