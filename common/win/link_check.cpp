#include "common/win/link_check.h"

#include <vector>

#include "common/text.h"
#include "common/win/folder.h"
#include "common/win/handles.h"

namespace vyr {

namespace {

// Deep enough for any tree that fits the path limits; a deeper walk can only
// be a loop.
constexpr int kMaxDepth = 512;

using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// Looked up at run time: systems before Vista lack the call, and have no
// symbolic links either (junctions carry the reparse attribute).
GetFinalPathFn FinalPathCall() {
  static const GetFinalPathFn call = [] {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<GetFinalPathFn>(reinterpret_cast<void*>(
                        GetProcAddress(kernel, "GetFinalPathNameByHandleA")))
                  : nullptr;
  }();
  return call;
}

std::string TrimSeparators(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string path = TrimSeparators(std::string(folder));
  path += '\\';
  path += name;
  return path;
}

// Walks one folder's entries: false when the listing failed before its end.
template <class Visit>
bool ListFolder(const std::string& folder, Visit&& visit) {
  WIN32_FIND_DATAA data;
  win::FolderListing listing(Join(folder, "*"));
  while (listing.Next(data)) {
    if (!visit(data)) return true;
  }
  return listing.Complete();
}

TreeLinks Walk(const std::string& folder, int depth) {
  if (depth > kMaxDepth) return TreeLinks::kUnreadable;
  const FolderLinkCheck check(folder);
  std::vector<std::string> subfolders;
  TreeLinks found = TreeLinks::kNone;
  const bool listed = ListFolder(folder, [&](const WIN32_FIND_DATAA& data) {
    if (check.IsLink(data.cFileName, data.dwFileAttributes)) {
      found = TreeLinks::kHoldsLink;
      return false;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.push_back(data.cFileName);
    return true;
  });
  if (found != TreeLinks::kNone) return found;
  if (!listed) return TreeLinks::kUnreadable;
  for (const std::string& name : subfolders) {
    const TreeLinks below = Walk(Join(folder, name), depth + 1);
    if (below != TreeLinks::kNone) return below;
  }
  return TreeLinks::kNone;
}

}  // namespace

std::string FinalPath(std::string_view path) {
  const GetFinalPathFn call = FinalPathCall();
  if (!call || path.empty() || path.find('\0') != std::string_view::npos) return {};
  // Backup semantics open folders too; no access right is needed to ask.
  const HANDLE raw = CreateFileA(std::string(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return {};
  const win::UniqueFile handle(raw);
  std::string text(MAX_PATH, '\0');
  DWORD length = call(handle.get(), text.data(), static_cast<DWORD>(text.size()), 0);
  if (length >= text.size()) {
    text.assign(length + 1, '\0');
    length = call(handle.get(), text.data(), static_cast<DWORD>(text.size()), 0);
  }
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  if (text.starts_with("\\\\?\\UNC\\")) {
    text.replace(0, 8, "\\\\");
  } else if (text.starts_with("\\\\?\\")) {
    text.erase(0, 4);
  }
  return TrimSeparators(std::move(text));
}

FolderLinkCheck::FolderLinkCheck(std::string_view folder)
    : folder_(TrimSeparators(std::string(folder))) {
  // "C:" alone names the current folder of drive C, not its root.
  const bool driveOrRoot = folder_.empty() || (folder_.size() == 2 && folder_[1] == ':');
  final_ = FinalPath(driveOrRoot ? folder_ + "\\" : folder_);
}

bool FolderLinkCheck::IsLink(std::string_view name, DWORD attributes) const {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  if (final_.empty()) return false;
  const std::string entry = FinalPath(Join(folder_, name));
  // Gone meanwhile, or not to be opened: its place is unknown.
  if (entry.empty()) return true;
  return !EqualsNoCase(entry, Join(final_, name));
}

bool IsLink(std::string_view path) {
  const std::string text = TrimSeparators(std::string(path));
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  const HANDLE raw = FindFirstFileA(text.c_str(), &data);
  if (raw == INVALID_HANDLE_VALUE) return false;
  win::UniqueFind{raw}.reset();  // only its long name and attributes were wanted
  const std::size_t separator = text.find_last_of("\\/");
  const std::string parent = separator == std::string::npos ? "." : text.substr(0, separator + 1);
  return FolderLinkCheck(parent).IsLink(data.cFileName, data.dwFileAttributes);
}

TreeLinks FindLinks(std::string_view path) {
  const std::string text = TrimSeparators(std::string(path));
  if (IsLink(text)) return TreeLinks::kHoldsLink;
  const DWORD attributes = GetFileAttributesA(text.c_str());
  // A missing path holds nothing, a plain file nothing below it.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return TreeLinks::kNone;
  }
  return Walk(text, 0);
}

}  // namespace vyr
