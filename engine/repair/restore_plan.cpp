#include "engine/repair/restore_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "common/backup_format.h"
#include "common/file_names.h"
#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "common/text.h"

namespace vyr::restore {

namespace {

// The control files' names, exactly (an entry "folder.dat" is a copy).
constexpr std::string_view kManifest = kManifestName;
constexpr std::string_view kFolderList = kFolderListName;

using RegistryItem = ManifestRegistryItem;
using HostsItem = ManifestHostsItem;
using Manifest = BackupManifest;

// The backup writes ":\" and every other "\" of a path as this.
constexpr std::string_view kFlattenedSeparator = "%dir%";

bool IsDriveLetter(std::string_view part) {
  return part.size() == 1 &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// One folder or file name below the drive: not empty, no step up or in
// place, no device, no stream (':'), wildcard or control character, and no
// trailing dot or blank (which Windows drops, so the name would be another).
bool IsPlainComponent(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char c : part) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view(":*?\"<>|/").find(c) != std::string_view::npos) return false;
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  return !IsReservedDeviceName(part);
}

// Registry names compare letter case aside, as the registry does; only
// ASCII letters are folded, so a name can only be taken for itself.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

class Planner {
 public:
  Planner(const std::vector<Entry>& entries, const Judge& judge)
      : entries_(entries), judge_(judge), taken_(entries.size(), false) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].directory) continue;
      const auto [at, fresh] = byName_.emplace(entries[i].name, i);
      if (!fresh) duplicated_.insert(entries[i].name);
    }
  }

  void Refuse(Reason reason, std::string object) {
    plan_.refusals.push_back({reason, std::move(object)});
  }

  // The entry of that exact name, when there is one and only one.
  std::optional<std::size_t> EntryNamed(std::string_view name) const {
    const auto it = byName_.find(std::string(name));
    if (it == byName_.end()) return std::nullopt;
    if (duplicated_.contains(std::string(name))) {
      return std::nullopt;
    }
    return it->second;
  }

  void Take(std::size_t entry) { taken_[entry] = true; }
  bool Taken(std::size_t entry) const { return taken_[entry]; }

  bool Folder(const std::string& path) {
    if (!IsRestorablePath(path)) {
      Refuse(Reason::kNotAPath, path);
    } else if (judge_.IsProtectedFolder(path)) {
      Refuse(Reason::kProtected, path);
    } else {
      plan_.folders.push_back({path});
      return true;
    }
    return false;
  }

  // A file copy's place: never the hosts file (it gets entries back, not its
  // copy) nor a system file.
  void File(std::size_t entry, const std::string& path, std::optional<uint32_t> attributes) {
    Take(entry);
    if (!IsRestorablePath(path)) {
      Refuse(Reason::kNotAPath, path);
    } else if (judge_.IsHostsFile(path) || judge_.IsProtectedFile(path)) {
      Refuse(Reason::kProtected, path);
    } else {
      plan_.files.push_back({entry, path, attributes});
    }
  }

  HostsStep& HostsFile(const std::string& path) {
    for (HostsStep& step : plan_.hosts) {
      if (SameName(step.path, path)) return step;
    }
    plan_.hosts.push_back({path, std::nullopt, {}, false});
    return plan_.hosts.back();
  }

  // What an entry that nothing named would have put back, for the host.
  std::string EntryObject(std::size_t entry) const {
    const Entry& e = entries_[entry];
    const std::optional<std::string> name = e.utf8 ? e.name : judge_.Utf8OfCodePage(e.name);
    if (!name) return e.name;
    if (std::optional<std::string> path = OriginalPathOf(*name)) return *path;
    return *name;
  }

  const std::vector<Entry>& entries_;
  const Judge& judge_;
  std::map<std::string, std::size_t> byName_;
  std::set<std::string> duplicated_;
  std::vector<bool> taken_;
  Plan plan_;
};

std::string ValueText(std::size_t file, uint32_t root, std::string_view path,
                      const regfile::Value& value) {
  std::string text = BackupKeyText(root, path);
  text += value.isDefault ? " @" : " \"" + value.name + "\"";
  return text + BackupViewMark(file);
}

// The manifest's registry items, looked up by their names letter case
// aside: a key item names its key and everything below it. One lookup per
// level of a key path, so that the cost grows with the files, not their
// product.
class RegistryItems {
 public:
  explicit RegistryItems(const std::vector<RegistryItem>& items) {
    for (const RegistryItem& item : items) {
      std::string name = item.kind == RegistryItem::Kind::kValue ? ToLower(item.name) : "";
      names_.insert(
          {item.file, item.root, static_cast<int>(item.kind), ToLower(item.path), std::move(name)});
    }
  }

  bool Names(std::size_t file, uint32_t root, RegistryItem::Kind kind, std::string_view path,
             std::string_view name) const {
    const std::string lower = ToLower(path);
    if (kind != RegistryItem::Kind::kKey) {
      const std::string valueName = kind == RegistryItem::Kind::kValue ? ToLower(name) : "";
      return names_.contains({file, root, static_cast<int>(kind), lower, valueName});
    }
    for (std::size_t end = 0;; ++end) {
      end = lower.find('\\', end);
      if (names_.contains({file, root, static_cast<int>(kind), lower.substr(0, end), ""})) {
        return true;
      }
      if (end == std::string::npos) return false;
    }
  }

 private:
  using Name = std::tuple<std::size_t, uint32_t, int, std::string, std::string>;
  std::set<Name> names_;
};

// The registry files, screened against the manifest's items (or, for an
// older archive, against the rules alone): never a deletion, never a
// standard key itself, never a key or value no item names.
void PlanRegistry(Planner& planner, const Control& control, const Manifest* manifest) {
  const RegistryItems items(manifest ? manifest->registry : std::vector<RegistryItem>{});
  for (std::size_t f = 0; f < kRegistryFiles; ++f) {
    if (!control.registry[f]) continue;
    const regfile::File& file = *control.registry[f];
    const std::string fileName(kBackupRegistryNames[f]);
    if (!file.headerOk) {
      planner.Refuse(Reason::kDamaged, fileName);
      continue;
    }
    for (const std::size_t line : file.badLines) {
      planner.Refuse(Reason::kDamaged, fileName + " line " + std::to_string(line));
    }
    for (const regfile::Key& key : file.keys) {
      const std::optional<uint32_t> root = RootFromLongName(key.rootName);
      const std::string keyText =
          "[" + key.rootName + (key.path.empty() ? "" : "\\" + key.path) + "]" + BackupViewMark(f);
      if (!root) {
        planner.Refuse(Reason::kNotBackedUp, keyText);
        continue;
      }
      if (key.deletion) {
        planner.Refuse(Reason::kDeletion, keyText);
        continue;
      }
      const bool standard = IsProtectedKey(*root, key.path);
      const auto named = [&](RegistryItem::Kind kind, std::string_view name) {
        return items.Names(f, *root, kind, key.path, name);
      };
      const bool wholeKey = !manifest || named(RegistryItem::Kind::kKey, {});
      if (manifest && wholeKey && standard) {
        planner.Refuse(Reason::kProtected, keyText);
        continue;
      }
      bool keyStepDone = false;
      const auto step = [&](std::optional<regfile::Value> value) {
        planner.plan_.registry.push_back(
            {f, *root, key.path, wholeKey && !standard, std::move(value)});
        keyStepDone = true;
      };
      for (const regfile::Value& value : key.values) {
        const std::string object = ValueText(f, *root, key.path, value);
        if (value.deletion) {
          planner.Refuse(Reason::kDeletion, object);
        } else if (wholeKey || named(value.isDefault ? RegistryItem::Kind::kDefault
                                                     : RegistryItem::Kind::kValue,
                                     value.name)) {
          step(value);
        } else {
          planner.Refuse(Reason::kNotBackedUp, object);
        }
      }
      if (!keyStepDone && wholeKey && !standard) step(std::nullopt);
      if (!keyStepDone && !wholeKey && key.values.empty()) {
        planner.Refuse(Reason::kNotBackedUp, keyText);
      }
    }
  }
}

void PlanByManifest(Planner& planner, const Control& control, const Manifest& manifest) {
  for (const std::string& folder : manifest.folders) planner.Folder(folder);
  for (const ManifestFile& file : manifest.files) {
    const std::optional<std::size_t> entry = planner.EntryNamed(file.entry);
    if (!entry) {
      planner.Refuse(Reason::kDamaged, file.path);
      continue;
    }
    planner.File(*entry, file.path, file.attributes);
  }
  for (const HostsItem& item : manifest.hosts) {
    const std::string object = BackupHostsText(item.path, item.address, item.name);
    if (!IsRestorablePath(item.path)) {
      planner.Refuse(Reason::kNotAPath, object);
      continue;
    }
    if (!planner.judge_.IsHostsFile(item.path)) {
      planner.Refuse(Reason::kNotBackedUp, object);
      continue;
    }
    HostsStep& step = planner.HostsFile(item.path);
    if (const std::optional<std::size_t> copy = planner.EntryNamed(item.entry)) {
      step.copy = *copy;
      planner.Take(*copy);
    }
    step.pairs.emplace_back(item.address, item.name);
  }
  // A first version manifest names no registry objects: its registry files
  // are read as an older archive's are.
  PlanRegistry(planner, control, manifest.version >= 2 ? &manifest : nullptr);
}

// An older archive: the folder list, and the paths its copies' names encode.
void PlanByNames(Planner& planner, const Control& control) {
  if (control.folderList) {
    for (const std::string_view line : SplitLines(*control.folderList)) {
      if (line.empty()) break;
      const std::optional<std::string> path = planner.judge_.Utf8OfCodePage(line);
      if (!path) {
        planner.Refuse(Reason::kNotAPath, std::string(line));
        continue;
      }
      std::string folder = *path;
      while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
      planner.Folder(folder);
    }
  }
  for (std::size_t i = 0; i < planner.entries_.size(); ++i) {
    const Entry& entry = planner.entries_[i];
    if (entry.directory || planner.Taken(i)) continue;
    const std::optional<std::string> name =
        entry.utf8 ? entry.name : planner.judge_.Utf8OfCodePage(entry.name);
    const std::optional<std::string> path = name ? OriginalPathOf(*name) : std::nullopt;
    if (!path) {
      planner.Take(i);
      planner.Refuse(Reason::kNotAPath, name ? *name : entry.name);
      continue;
    }
    if (!planner.EntryNamed(entry.name)) {
      planner.Take(i);
      planner.Refuse(Reason::kDamaged, *path);
      continue;
    }
    if (planner.judge_.IsHostsFile(*path)) {
      planner.Take(i);
      HostsStep& step = planner.HostsFile(*path);
      step.copy = i;
      step.everyPairOfCopy = true;
      continue;
    }
    planner.File(i, *path, std::nullopt);
  }
  PlanRegistry(planner, control, nullptr);
}

}  // namespace

std::string_view RegistryFileName(std::size_t file) {
  return kBackupRegistryNames[file];
}

ControlEntries FindControlEntries(const std::vector<Entry>& entries) {
  ControlEntries control;
  const auto note = [&](std::optional<std::size_t>& slot, std::size_t index) {
    if (slot) control.duplicate = true;
    slot = index;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.directory) continue;
    if (e.name == kManifest) note(control.manifest, i);
    if (e.name == kFolderList) note(control.folderList, i);
    for (std::size_t f = 0; f < kRegistryFiles; ++f) {
      if (e.name == kBackupRegistryNames[f]) note(control.registry[f], i);
    }
  }
  return control;
}

bool Plan::Empty() const {
  return folders.empty() && files.empty() && hosts.empty() && registry.empty() && refusals.empty();
}

Plan MakePlan(const std::vector<Entry>& entries, const Control& control, const Judge& judge) {
  Planner planner(entries, judge);
  const ControlEntries where = FindControlEntries(entries);
  for (const std::optional<std::size_t>& index :
       {where.manifest, where.folderList, where.registry[0], where.registry[1]}) {
    if (index) planner.Take(*index);
  }
  if (control.manifest) {
    Manifest manifest;
    if (!ReadBackupManifest(*control.manifest, manifest)) {
      planner.plan_.damaged = true;
      return std::move(planner.plan_);
    }
    planner.plan_.byManifest = true;
    PlanByManifest(planner, control, manifest);
    // A copy the manifest does not name is no object of this backup; but a
    // first version manifest does not name the hosts file's copy.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].directory || planner.Taken(i)) continue;
      const std::string object = planner.EntryObject(i);
      if (manifest.version == 1 && IsRestorablePath(object) && judge.IsHostsFile(object) &&
          planner.EntryNamed(entries[i].name)) {
        HostsStep& step = planner.HostsFile(object);
        step.copy = i;
        step.everyPairOfCopy = true;
        continue;
      }
      planner.Refuse(Reason::kNotBackedUp, object);
    }
  } else {
    PlanByNames(planner, control);
  }
  return std::move(planner.plan_);
}

std::optional<std::string> OriginalPathOf(std::string_view name) {
  std::string path;
  for (std::size_t at; (at = name.find(kFlattenedSeparator)) != std::string_view::npos;) {
    path.append(name.substr(0, at));
    path += '\\';
    name.remove_prefix(at + kFlattenedSeparator.size());
  }
  path.append(name);
  const std::vector<std::string_view> parts = SplitAt(path, '\\');
  // A drive letter and a file name at least; a network path (leading
  // separator) or a doubled separator leaves an empty part.
  if (parts.size() < 2 || !IsDriveLetter(parts.front())) return std::nullopt;
  std::string out = std::string(parts.front()) + ":";
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!IsPlainComponent(parts[i])) return std::nullopt;
    out += '\\';
    out += parts[i];
  }
  return out;
}

bool IsRestorablePath(std::string_view path) {
  const std::vector<std::string_view> parts = SplitAt(path, '\\');
  if (parts.size() < 2 || parts.front().size() != 2 || parts.front()[1] != ':' ||
      !IsDriveLetter(parts.front().substr(0, 1))) {
    return false;
  }
  return std::all_of(parts.begin() + 1, parts.end(), IsPlainComponent);
}

std::string RegistryObjectText(const RegistryStep& step) {
  if (step.value) return ValueText(step.file, step.root, step.keyPath, *step.value);
  return BackupKeyText(step.root, step.keyPath) + BackupViewMark(step.file);
}

}  // namespace vyr::restore
