// Flattened file copies and the folder list of a backup.
#include "engine/repair/backup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/folder.h"
#include "common/win/handles.h"
#include "common/win/link_check.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup_paths.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/text_line.h"
#include "engine/system/split_places.h"

namespace vyr {

namespace {

using backup::FolderWithBackslash;
using backup::WithoutTrailingSeparators;

constexpr std::string_view kDirMark = "%dir%";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Deep enough for any tree within the path limits.
constexpr int kMaxFolderDepth = 512;

constexpr DWORD kCopyChunk = 64 * 1024;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True for an object that is there; otherwise what its copy is: nothing to
// copy for an absent one, and none to be had of a link or an unreadable one.
bool Present(const win::ExactObject& object, CopyResult& result, bool& link) {
  switch (object.state) {
    case win::ObjectState::kPresent:
      return true;
    case win::ObjectState::kAbsent:
      result = CopyResult::kAbsent;
      return false;
    case win::ObjectState::kLink:
      link = true;
      break;
    case win::ObjectState::kUnreadable:
      break;
  }
  result = CopyResult::kIncomplete;
  return false;
}

bool ManifestCanHold(std::wstring_view path) {
  return std::none_of(path.begin(), path.end(), [](wchar_t c) { return c < 0x20; });
}

std::string Hex8(DWORD value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

// Reads everything from `source` into `target`; false on any failure.
bool CopyContent(HANDLE source, HANDLE target) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), kCopyChunk, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), got, &written, nullptr) || written != got) return false;
  }
}

// Lists a tree by the wide names the system gives and stamps every entry,
// copying nothing: a link anywhere refuses the tree before the first copy.
class ExactTreeWalk {
 public:
  ExactTreeWalk(const std::string* staging, FolderCopy& copy, win::ExactContext& checks)
      : copy_(copy), checks_(checks) {
    if (staging) stagingKey_ = ToLower(WithoutTrailingSeparators(*staging));
  }

  // Post-order into copy_.tree (a folder after what it holds), pre-order into
  // copy_.folders. False as soon as anything is left out.
  bool Folder(const win::ExactPath& folder, const FileStamp& stamp, int depth) {
    if (depth > kMaxFolderDepth) return false;
    copy_.folders.push_back(folder.path);
    std::vector<std::wstring> subfolders;
    {
      WIN32_FIND_DATAW data;
      win::WideFolderListing listing(LongPathForm(folder.path) + L"\\*");
      while (listing.Next(data)) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Link();
        win::ExactPath child{folder.path + L"\\" + data.cFileName, folder.baseLength};
        if (!win::IsFolder(data)) {
          if (!File(child)) return false;
        } else if (stagingKey_.empty() || ToLower(win::Narrow(child.path)) != stagingKey_) {
          subfolders.push_back(std::move(child.path));
        }
      }
      // A folder that cannot be listed to its end holds what is not known.
      if (!listing.Complete()) return false;
    }
    // Entered after the listing is closed: one open search at a time.
    for (std::wstring& sub : subfolders) {
      const win::ExactPath child{std::move(sub), folder.baseLength};
      const win::ExactObject object = win::OpenExact(child, 0, kShareAll, &checks_);
      if (object.state == win::ObjectState::kLink) return Link();
      if (object.state != win::ObjectState::kPresent || !object.folder) return false;
      const FileStamp subStamp = object.stamp;
      if (!Folder(child, subStamp, depth + 1)) return false;
    }
    copy_.tree.push_back({folder.path, static_cast<uint32_t>(folder.baseLength), stamp, true});
    return true;
  }

 private:
  bool Link() {
    copy_.holdsLink = true;
    return false;
  }

  bool File(const win::ExactPath& path) {
    const win::ExactObject object = win::OpenExact(path, 0, kShareAll, &checks_);
    if (object.state == win::ObjectState::kLink) return Link();
    if (object.state != win::ObjectState::kPresent || object.folder) return false;
    copy_.tree.push_back({path.path, static_cast<uint32_t>(path.baseLength), object.stamp, false});
    return true;
  }

  FolderCopy& copy_;
  win::ExactContext& checks_;
  std::string stagingKey_;
};

}  // namespace

std::string FlattenedName(std::string_view path) {
  std::string name(path);
  ReplaceAll(name, ":\\", kDirMark);
  ReplaceAll(name, ":/", kDirMark);
  ReplaceAll(name, "\\", kDirMark);
  // A "/" left in the name would make the copy's name a path again, one that
  // can climb out of the staging folder ("C:\a/../../x").
  ReplaceAll(name, "/", kDirMark);
  return name;
}

std::string BackupName(std::string_view path) {
  return FlattenedName(ArchivedPath(path));
}

bool BackupFileCopy(std::string_view stagingFolder, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string source(path);
  const std::string target = FolderWithBackslash(stagingFolder) + BackupName(path);
  // CopyFileA will not replace a read-only or hidden copy left by an earlier
  // call (the copy takes the source's attributes).
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;
}

bool AppendFolderList(std::string_view stagingFolder, std::string_view folderPath) {
  return AppendTextLine(FolderWithBackslash(stagingFolder) + std::string(kFolderListName),
                        ArchivedPath(folderPath));
}

std::string ExactBackupName(std::wstring_view path) {
  const std::string utf8 = ArchivedPath(Utf8Of(path));
  std::string escaped;
  escaped.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    // A colon stays only as the drive's ":\", which becomes "%dir%".
    const bool driveColon = c == ':' && i + 1 < utf8.size() && utf8[i + 1] == '\\';
    const bool plain =
        byte >= 0x20 && byte < 0x7F &&
        (driveColon || std::string_view("%*?\"<>|:").find(c) == std::string_view::npos);
    if (plain) {
      escaped += c;
    } else {
      char text[4];
      std::snprintf(text, sizeof text, "%%%02X", byte);
      escaped += text;
    }
  }
  return FlattenedName(escaped);
}

std::string FitBackupName(std::string name, std::size_t limit) {
  limit = std::max(limit, kMinFittedName);
  if (name.size() <= limit) return name;
  // FNV-1a of the whole name keeps two long paths apart after the cut.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char tail[20];
  std::snprintf(tail, sizeof tail, "%%~%016llX", static_cast<unsigned long long>(hash));
  name.resize(limit - std::string_view(tail).size());
  // Never end inside an escape or a "%dir%".
  const std::size_t mark = name.rfind('%');
  if (mark != std::string::npos && name.size() - mark < 5) name.resize(mark);
  return name + tail;
}

void Manifest::AddFolder(std::wstring_view path) {
  lines.push_back("folder\t" + ArchivedPath(Utf8Of(path)));
}

void Manifest::AddFile(std::string_view entry, DWORD attributes, std::wstring_view path) {
  lines.push_back("file\t" + std::string(entry) + "\t" + Hex8(attributes) + "\t" +
                  ArchivedPath(Utf8Of(path)));
}

void Manifest::AddRegistry(std::string_view regFile, const RegistryItem& item) {
  std::string line;
  switch (item.target) {
    case RegistryTarget::kKey:
      line = "key";
      break;
    case RegistryTarget::kDefaultValue:
      line = "default";
      break;
    case RegistryTarget::kNamedValue:
      line = "value";
      break;
  }
  line += "\t" + std::string(regFile) + "\t" + std::string(RootLongName(item.root)) + "\t" +
          EscapeField(Utf8Of(win::Widen(item.keyPath)));
  if (item.target == RegistryTarget::kNamedValue) {
    line += "\t" + EscapeField(Utf8Of(win::Widen(item.valueName)));
  }
  lines.push_back(std::move(line));
}

void Manifest::AddHostsPair(std::string_view entry, std::string_view path, std::string_view address,
                            std::string_view name) {
  lines.push_back("hosts\t" + std::string(entry) + "\t" + ArchivedPath(Utf8Of(win::Widen(path))) +
                  "\t" + std::string(address) + "\t" + std::string(name));
}

bool WriteManifest(std::string_view stagingFolder, const Manifest& manifest) {
  std::string text(kManifestHeader);
  text += "\r\n";
  for (const std::string& line : manifest.lines) {
    // A name with a line end in it could forge another line.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    text += line;
    text += "\r\n";
  }
  const std::string path = FolderWithBackslash(stagingFolder) + std::string(kManifestName);
  win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

FileCopy BackupExactFile(std::string_view stagingFolder, const win::ExactPath& path,
                         Manifest& manifest, win::ExactContext* checks) {
  FileCopy copy;
  win::ExactObject source = win::OpenExact(path, GENERIC_READ, kShareAll, checks);
  if (!Present(source, copy.result, copy.link)) return copy;
  copy.result = CopyResult::kIncomplete;
  // A name the manifest's lines cannot carry (a control character: a name
  // made outside Windows) would be copied and removed, but never restored.
  if (source.folder || !ManifestCanHold(path.path)) return copy;
  copy.entry = {path.path, static_cast<uint32_t>(path.baseLength), source.stamp, false};
  const std::string folder = FolderWithBackslash(stagingFolder);
  // The staging file is named within the ANSI calls' path limit (the manifest
  // says where a cut name's copy belongs), with room for the restore's work
  // folder, whose name is the archive's, a little longer than the staging
  // folder's.
  constexpr std::size_t kWorkFolderMargin = 24;
  const std::size_t used = folder.size() + kWorkFolderMargin;
  copy.name =
      FitBackupName(ExactBackupName(path.path), used < MAX_PATH - 1 ? MAX_PATH - 1 - used : 0);
  const std::string target = folder + copy.name;
  // The same object named twice in one repair (a file item and the folder
  // that holds it, in another letter case, say) has one copy; another object
  // whose copy would get a name already taken has none.
  const std::pair<uint32_t, uint64_t> identity{source.stamp.volume, source.stamp.index};
  if (const auto earlier = manifest.copies.find(identity); earlier != manifest.copies.end()) {
    copy.name = earlier->second.name;
    if (earlier->second.stamp == source.stamp) copy.result = CopyResult::kCopied;
    return copy;
  }
  if (!manifest.namesTaken.insert(ToLower(copy.name)).second) return copy;
  {
    // CREATE_NEW: a name already taken in this repair is another object's
    // copy, and the two must never share one.
    win::UniqueFile out(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return copy;
    const bool copied = CopyContent(source.handle.get(), out.get());
    // Written while it was read: the copy is of no one state of it.
    const std::optional<FileStamp> after = win::StampOf(source.handle.get());
    FILETIME written{static_cast<DWORD>(source.stamp.lastWrite),
                     static_cast<DWORD>(source.stamp.lastWrite >> 32)};
    SetFileTime(out.get(), nullptr, nullptr, &written);
    if (!copied || !after || !(*after == source.stamp)) {
      out.reset();
      DeleteFileA(target.c_str());
      return copy;
    }
  }
  manifest.AddFile(copy.name, source.attributes, path.path);
  manifest.copies.emplace(identity, Manifest::Copy{copy.name, source.stamp});
  copy.result = CopyResult::kCopied;
  return copy;
}

FolderCopy ExamineFolderTree(const std::string* stagingFolder, const win::ExactPath& folder,
                             Manifest* manifest, win::ExactContext* checks) {
  win::ExactContext own;
  win::ExactContext& context = checks ? *checks : own;
  FolderCopy copy;
  std::wstring_view text = folder.path;
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.remove_suffix(1);
  if (text.empty() || text.find(L'\0') != std::wstring_view::npos ||
      (text.size() == 2 && text[1] == L':')) {
    copy.result = CopyResult::kIncomplete;
    return copy;
  }
  const win::ExactPath root{std::wstring(text), std::min(folder.baseLength, text.size())};
  const win::ExactObject object = win::OpenExact(root, 0, kShareAll, &context);
  if (!Present(object, copy.result, copy.holdsLink)) return copy;
  if (!object.folder) {
    copy.result = CopyResult::kIncomplete;
    return copy;
  }
  ExactTreeWalk walk(stagingFolder, copy, context);
  if (!walk.Folder(root, object.stamp, 0)) {
    copy.result = CopyResult::kIncomplete;
    return copy;
  }
  copy.result = CopyResult::kCopied;
  if (!stagingFolder) return copy;

  // The whole tree is known and holds no link: now the copies, each of the
  // very object stamped a moment ago.
  Manifest scratch;
  Manifest& list = manifest ? *manifest : scratch;
  copy.entries.emplace_back(kFolderListName);
  for (const std::wstring& folderPath : copy.folders) {
    if (!ManifestCanHold(folderPath) ||
        !AppendFolderList(*stagingFolder, win::Narrow(folderPath))) {
      copy.result = CopyResult::kIncomplete;
      return copy;
    }
    list.AddFolder(folderPath);
  }
  for (const ExactEntry& entry : copy.tree) {
    if (entry.folder) continue;
    const FileCopy file =
        BackupExactFile(*stagingFolder, {entry.path, entry.baseLength}, list, &context);
    copy.holdsLink = file.link;
    if (file.result != CopyResult::kCopied || !(file.entry.stamp == entry.stamp)) {
      copy.result = CopyResult::kIncomplete;
      return copy;
    }
    copy.entries.push_back(file.name);
  }
  return copy;
}

FolderCopy BackupFolderTree(std::string_view stagingFolder, std::string_view folderPath) {
  if (folderPath.empty() || folderPath.find('\0') != std::string_view::npos ||
      backup::IsDriveOrRoot(folderPath)) {
    FolderCopy copy;
    copy.result = CopyResult::kIncomplete;
    return copy;
  }
  const std::string staging(stagingFolder);
  Manifest manifest;
  return ExamineFolderTree(&staging, PathBases().Of(WithoutTrailingSeparators(folderPath)),
                           &manifest);
}

}  // namespace vyr
