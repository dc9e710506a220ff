/*
 * Lists what a backup archive holds without restoring any of it. Both public functions open a
 * reader, let Opened turn a failure into a HostError and pass the reader to Read. Read describes
 * the archive from its manifest when there is one, otherwise from the folder list and the names of
 * the remaining entries. On either path the items go through Add, which caps the listing.
 */
#include "tools/host/backup_contents.h"

#include <optional>
#include <string_view>

#include "common/backup_format.h"
#include "common/text.h"
#include "engine/repair/zip/zip_reader.h"
#include "tools/host/host_error.h"

namespace vyr::host {

namespace {

// The most entries a restore reads: all a ZIP archive without ZIP64 counts.
constexpr std::size_t kMaxEntries = 65535;

// Walks the whole directory instead of stopping at the first match, since a second entry of that
// name must be noticed. The index returned is what Control extracts by.
std::optional<std::size_t> EntryNamed(const zip::ZipReader& reader, std::string_view name) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    if (reader.Entries()[i].name != name) continue;
    // Two control files of one name: the restore takes neither.
    if (found) throw HostError("the archive is damaged: it holds " + std::string(name) + " twice");
    found = i;
  }
  return found;
}

std::string Control(zip::ZipReader& reader, std::size_t index) {
  std::string text;
  if (!reader.ExtractToMemory(index, text, kMaxBackupControlBytes)) {
    throw HostError("the archive is damaged: its " + reader.Entries()[index].name +
                    " cannot be read, or is larger than a restore reads");
  }
  return text;
}

// Needed only for an archive without a manifest: there the entry names themselves are listed, and
// the control files among them are not objects to restore.
bool IsControlFile(std::string_view name) {
  if (name == kManifestName || name == kFolderListName) return true;
  for (const std::string_view registry : kBackupRegistryNames) {
    if (name == registry) return true;
  }
  return false;
}

// Past the cap an object is only counted, so items.size() + notListed is still the full number of
// objects.
void Add(BackupContents& contents, const char* kind, std::string_view object) {
  if (contents.items.size() == kMaxListedItems) {
    ++contents.notListed;
    return;
  }
  contents.items.push_back({kind, ShownObject(object)});
}

BackupContents FromManifest(const BackupManifest& manifest) {
  BackupContents contents;
  contents.manifestVersion = manifest.version;
  const auto add = [&](const char* kind, std::string_view object) { Add(contents, kind, object); };
  for (const std::string& folder : manifest.folders) add("folder", folder);
  for (const ManifestFile& file : manifest.files) add("file", file.path);
  for (const ManifestHostsItem& item : manifest.hosts) {
    add("hosts entry", BackupHostsText(item.path, item.address, item.name));
  }
  for (const ManifestRegistryItem& item : manifest.registry) {
    add(item.kind == ManifestRegistryItem::Kind::kKey ? "key" : "value", BackupObjectText(item));
  }
  return contents;
}

BackupContents Read(zip::ZipReader& reader) {
  // Checked before EntryNamed, which goes through every entry.
  if (reader.EntryCount() > kMaxEntries) {
    throw HostError("the archive is damaged: it holds more entries than a backup writes");
  }
  // A manifest decides alone: once it is found, the folder list and the entry names are not looked
  // at.
  if (const std::optional<std::size_t> manifest = EntryNamed(reader, kManifestName)) {
    BackupManifest parsed;
    if (!ReadBackupManifest(Control(reader, *manifest), parsed)) {
      throw HostError("the archive is damaged: its manifest does not begin with its header");
    }
    return FromManifest(parsed);
  }
  // manifestVersion keeps its default of 0 here, which tells the caller that there was no
  // manifest.
  BackupContents contents;
  if (const std::optional<std::size_t> list = EntryNamed(reader, kFolderListName)) {
    const std::string text = Control(reader, *list);  // the lines point into it
    for (const std::string_view line : SplitLines(text)) {
      if (!line.empty()) Add(contents, "folder", line);
    }
  }
  for (const zip::EntryInfo& entry : reader.Entries()) {
    if (!IsControlFile(entry.name)) Add(contents, "entry", entry.name);
  }
  return contents;
}

void Opened(const zip::Result& result, const std::string& what) {
  // Tested before the general failure, so that a file that cannot be opened is not reported as
  // damaged.
  if (result.status == zip::Status::kCannotOpen) throw HostError("cannot open " + what);
  if (!result) throw HostError(what + " is damaged, or is no backup archive");
}

}  // namespace

BackupContents ReadBackupContentsFromMemory(std::string bytes) {
  zip::ZipReader reader;
  Opened(reader.OpenMemory(std::move(bytes)), "the archive");
  return Read(reader);
}

BackupContents ReadBackupContents(const std::string& archivePath) {
  zip::ZipReader reader;
  Opened(reader.Open(archivePath), "\"" + archivePath + "\"");
  return Read(reader);
}

}  // namespace vyr::host
