/*
 * Brings the objects of one backup archive back onto this machine in two stages: the archive is
 * read, planned and checked first, and writing starts only when no check has refused it.
 * RestoreBackup drives this: ReadArchive fills an OpenedArchive, restore::MakePlan turns that into
 * steps with MachineJudge answering its questions, and the Put functions carry the steps out. A
 * Report tells the host how objects fared and derives the outcome from its counts. What the Put
 * functions note in RestoredObjects goes to CancelDeferredRemovals, which needs that list complete
 * and so runs last.
 */
#include "engine/repair/restore.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/backup_format.h"
#include "common/protected_table.h"
#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/protected_paths.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/hosts_rewrite.h"
#include "engine/system/split_places.h"
#include "vyr/engine.h"

namespace vyr {

namespace {

using restore::Reason;

// The path an archived path names on this machine, exactly.
std::wstring PlaceOf(std::string_view archivedPath) {
  return WideOfUtf8(RestoredPath(archivedPath));
}

// What the host reads: the system code page.
std::string Display(std::string_view utf8) {
  return win::Narrow(WideOfUtf8(utf8));
}

// For the ASCII names compared here.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// This machine's answers to what the plan asks, on the paths the archive's
// paths name here.
class MachineJudge final : public restore::Judge {
 public:
  std::optional<std::string> Utf8OfCodePage(std::string_view text) const override {
    // Tested first because an empty result of win::Widen counts as a failed conversion below;
    // empty text is valid and must not become nullopt.
    if (text.empty()) return std::string();
    const std::wstring wide = win::Widen(text);
    if (wide.empty()) return std::nullopt;
    return Utf8Of(wide);
  }
  bool IsProtectedFile(std::string_view path) const override {
    // Only a name of the table, or a short name that may stand for one, can
    // be a system file (a restorable path has no other alias); the others
    // cost no system call.
    const std::string_view name = path.substr(path.find_last_of('\\') + 1);
    if (name.find('~') == std::string_view::npos && !IsSystemProgramName(name)) return false;
    return protected_.IsProtectedFile(PlaceOf(path));
  }
  bool IsProtectedFolder(std::string_view path) const override {
    return protected_.IsProtectedFolder(PlaceOf(path));
  }
  bool IsHostsFile(std::string_view path) const override {
    // Judged by where the path lands on this machine. Three things must hold: the last component
    // is hosts, its folder ends in \drivers\etc, and protected_ knows that folder as a system one,
    // so a file named hosts elsewhere does not qualify.
    const std::wstring place = PlaceOf(path);
    const std::size_t slash = place.find_last_of(L'\\');
    if (slash == std::wstring::npos || !EqualsNoCase(place.substr(slash + 1), L"hosts")) {
      return false;
    }
    const std::wstring folder = place.substr(0, slash);
    constexpr std::wstring_view kEtc = L"\\drivers\\etc";
    // The size test comes first: for a shorter folder the subtraction would wrap and substr would
    // throw. For C:\Windows\System32\drivers\etc the last 12 characters are compared.
    return folder.size() > kEtc.size() &&
           EqualsNoCase(std::wstring_view(folder).substr(folder.size() - kEtc.size()), kEtc) &&
           protected_.IsSystemFolder(folder);
  }

 private:
  win::ProtectedPaths protected_;
};

const char* ReasonText(Reason reason) {
  switch (reason) {
    case Reason::kProtected:
      return VYR_RESTORE_PROTECTED;
    case Reason::kNotBackedUp:
      return VYR_RESTORE_NOT_BACKED_UP;
    case Reason::kDeletion:
      return VYR_RESTORE_DELETION;
    case Reason::kNotAPath:
      return VYR_RESTORE_NOT_A_PATH;
    case Reason::kDamaged:
      break;
  }
  return VYR_RESTORE_DAMAGED;
}

// Tells the host of every object, and keeps the counts for the result.
class Report {
 public:
  void Put(const std::string& object) {
    ++put_;
    Engine().Notify(VYR_CB_RESTORE_ITEM, ShownObject(object).c_str());
  }
  void Kept(const std::string& object, const std::string& copy) {
    ++kept_;
    Engine().Notify(VYR_CB_RESTORE_KEPT, (ShownObject(object) + "\t" + ShownObject(copy)).c_str());
  }
  void Skipped(const char* reason, const std::string& object) {
    ++skipped_;
    Engine().Notify(VYR_CB_RESTORE_SKIPPED,
                    (std::string(reason) + "\t" + ShownObject(object)).c_str());
  }
  // Placed::kKept and kBeside count as kept, the rest as skipped.
  void Of(Placed placed, const std::string& object, const std::string& copy = {}) {
    switch (placed) {
      case Placed::kPut:
        Put(object);
        break;
      case Placed::kBeside:
      case Placed::kKept:
        Kept(object, copy);
        break;
      case Placed::kLink:
        Skipped(VYR_RESTORE_LINK, object);
        break;
      case Placed::kFailed:
        Skipped(VYR_RESTORE_CANNOT_WRITE, object);
        break;
    }
  }
  RestoreOutcome Outcome() const {
    // Kept objects count as something achieved but rule out kAll: 3 put gives kAll, 3 put and 1
    // skipped gives kPartial, 2 kept alone gives kPartial, 4 skipped alone gives kNothing.
    if (put_ + kept_ == 0) return RestoreOutcome::kNothing;
    return kept_ + skipped_ == 0 ? RestoreOutcome::kAll : RestoreOutcome::kPartial;
  }

 private:
  std::size_t put_ = 0, kept_ = 0, skipped_ = 0;
};

// What ReadArchive gathers and the later steps share. The entries mirror the reader's directory in
// the same order, so an entry index in the plan is good for both. The ansi flags are indexed by
// registry file, as RegistryStep::file is.
struct OpenedArchive {
  zip::ZipReader reader;
  std::vector<restore::Entry> entries;
  restore::Control control;
  bool ansi[restore::kRegistryFiles] = {false, false};
};

// Reads the directory and the control files, within their bounds. The
// reason the archive is refused whole, or nullptr.
const char* ReadArchive(const std::string& path, const restore::Judge& judge, OpenedArchive& a) {
  const zip::Result opened = a.reader.Open(path);
  if (!opened) {
    return opened.status == zip::Status::kCannotOpen ? VYR_RESTORE_CANNOT_OPEN
                                                     : VYR_RESTORE_DAMAGED;
  }
  if (a.reader.EntryCount() > restore::kMaxEntries) return VYR_RESTORE_DAMAGED;
  for (const zip::EntryInfo& e : a.reader.Entries()) {
    a.entries.push_back(
        {e.name, (e.flags & zip::kFlagUtf8) != 0, e.IsDirectory(), e.uncompressedSize});
  }
  const restore::ControlEntries where = restore::FindControlEntries(a.entries);
  if (where.duplicate) return VYR_RESTORE_DAMAGED;
  // An absent control file is no error here: the output stays empty for MakePlan to see. One that
  // is present but cannot be extracted within kMaxControlBytes refuses the whole archive.
  const auto read = [&](std::optional<std::size_t> index, std::optional<std::string>& out) {
    if (!index) return true;
    std::string bytes;
    if (!a.reader.ExtractToMemory(*index, bytes, restore::kMaxControlBytes)) return false;
    out = std::move(bytes);
    return true;
  };
  if (!read(where.manifest, a.control.manifest) || !read(where.folderList, a.control.folderList)) {
    return VYR_RESTORE_DAMAGED;
  }
  for (std::size_t f = 0; f < restore::kRegistryFiles; ++f) {
    if (!where.registry[f]) continue;
    std::string bytes;
    if (!a.reader.ExtractToMemory(*where.registry[f], bytes, restore::kMaxControlBytes)) {
      return VYR_RESTORE_DAMAGED;
    }
    // A version 5 file of ours is UTF-16 behind its mark; older ones, and
    // REGEDIT4 files, are in the code page.
    constexpr std::string_view kMark = "\xFF\xFE";
    // Kept beyond this function because PlaceRegistry must know how the file's string data is
    // encoded. A file without the mark, an empty one included, counts as ansi.
    a.ansi[f] = !std::string_view(bytes).starts_with(kMark);
    const std::optional<std::string> text =
        a.ansi[f] ? judge.Utf8OfCodePage(bytes)
                  : std::optional(regfile::Utf8OfUtf16(std::string_view(bytes).substr(2)));
    // Text that could not be converted from the code page is parsed as empty text; the archive is
    // not refused at this point.
    a.control.registry[f] = regfile::Parse(text ? *text : std::string());
  }
  return nullptr;
}

// Each volume must hold every file that goes back to it; unknown free space
// sets no bound.
bool EnoughRoom(const restore::Plan& plan, const OpenedArchive& a) {
  // Sums uncompressed sizes per drive letter, in upper case so that both spellings of a drive add
  // up: 300 bytes for c:\a and 500 for C:\b need 800 on C.
  std::map<wchar_t, uint64_t> needed;
  for (const restore::FileStep& step : plan.files) {
    const std::wstring place = PlaceOf(step.path);
    needed[static_cast<wchar_t>(towupper(place[0]))] += a.entries[step.entry].size;
  }
  for (const auto& [drive, bytes] : needed) {
    const std::wstring root = std::wstring(1, drive) + L":\\";
    ULARGE_INTEGER available{};
    // The figure is what the calling user may still use, quotas included. A volume with exactly
    // the needed bytes passes.
    if (GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < bytes) {
      return false;
    }
  }
  return true;
}

// Every copy that will be written checks out before the first is.
bool CopiesCheckOut(const restore::Plan& plan, OpenedArchive& a) {
  // Runs before the Put functions, so a bad copy refuses the archive while its objects are still
  // untouched on this machine. The registry files have no turn here because ReadArchive has
  // already extracted them.
  for (const restore::FileStep& step : plan.files) {
    if (!a.reader.Verify(step.entry)) return false;
  }
  for (const restore::HostsStep& step : plan.hosts) {
    if (step.copy && !a.reader.Verify(*step.copy)) return false;
  }
  return true;
}

void PutFolders(const restore::Plan& plan, Report& report, RestoredObjects& restored) {
  for (const restore::FolderStep& step : plan.folders) {
    const std::wstring place = PlaceOf(step.path);
    const std::string text = win::Narrow(place);
    // The result is not looked at because the call also fails when the folder already exists,
    // which counts as put back. It makes one level only, so a folder whose parent is missing is
    // reported as skipped below.
    CreateDirectoryW(LongPathForm(place).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(LongPathForm(place).c_str());
    // A file of that name has valid attributes too; without the directory bit it would be reported
    // as a restored folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      report.Put(text);
      restored.folders.push_back(text);
    } else {
      report.Skipped(VYR_RESTORE_CANNOT_WRITE, text);
    }
  }
}

void PutFiles(const restore::Plan& plan, OpenedArchive& a, Report& report,
              RestoredObjects& restored) {
  const PathBases bases;
  RestoreFolders folders;
  for (const restore::FileStep& step : plan.files) {
    const std::wstring place = PlaceOf(step.path);
    const std::string text = win::Narrow(place);
    std::wstring beside;
    const Placed placed =
        PlaceFile(a.reader, step.entry, place, step.attributes, bases, folders, beside);
    report.Of(placed, text, win::Narrow(beside));
    // Only kPut is noted. With kBeside a different file holds the place, and that one did not come
    // from the archive, so a deferred removal of it stays in force.
    if (placed == Placed::kPut) restored.files.push_back(text);
  }
}

void PutHostsEntries(const restore::Plan& plan, OpenedArchive& a, Report& report) {
  for (const restore::HostsStep& step : plan.hosts) {
    std::string copy;
    // A copy that cannot be read costs only this step; the following ones still run. Without a
    // copy the string stays empty.
    if (step.copy && !a.reader.ExtractToMemory(*step.copy, copy, restore::kMaxControlBytes)) {
      report.Skipped(VYR_RESTORE_DAMAGED, Display(step.path));
      continue;
    }
    const std::string path = win::Narrow(PlaceOf(step.path));
    for (const HostsAddition& addition :
         AddHostsEntries(path, step.pairs, copy, step.everyPairOfCopy)) {
      const std::string object = BackupHostsText(path, addition.address, addition.name);
      // Entries of one step are reported one by one, so a failing entry does not hide those that
      // went in. Every state but kFailed counts as put back.
      if (addition.state == HostsAddition::State::kFailed) {
        report.Skipped(VYR_RESTORE_CANNOT_WRITE, object);
      } else {
        report.Put(object);
      }
    }
  }
}

void PutRegistry(const restore::Plan& plan, const OpenedArchive& a, Report& report,
                 RestoredObjects& restored) {
  for (const restore::RegistryStep& step : plan.registry) {
    const Placed placed = PlaceRegistry(step, a.ansi[step.file]);
    report.Of(placed, Display(restore::RegistryObjectText(step)));
    if (placed != Placed::kPut) continue;
    // The value list stays empty for a step that restores just a key; then only deleting that key
    // or one above it counts as undoing the step. With a value, operations on that value count as
    // well.
    RestoredKey key{step.root, Display(step.keyPath), {}};
    if (step.value) key.values.push_back(step.value->isDefault ? "" : Display(step.value->name));
    restored.keys.push_back(std::move(key));
  }
}

}  // namespace

RestoreOutcome RestoreBackup(const std::string& archivePath) {
  Report report;
  const MachineJudge judge;
  OpenedArchive archive;
  if (const char* refused = ReadArchive(archivePath, judge, archive)) {
    report.Skipped(refused, archivePath);
    return RestoreOutcome::kNothing;
  }
  const restore::Plan plan = restore::MakePlan(archive.entries, archive.control, judge);
  const char* refused = nullptr;
  // The chain stops at the first reason, so a plan that is both damaged and empty is reported as
  // damaged.
  if (plan.damaged) {
    refused = VYR_RESTORE_DAMAGED;
  } else if (plan.Empty()) {
    refused = VYR_RESTORE_EMPTY;
  } else if (!EnoughRoom(plan, archive)) {
    // Known from the central directory alone, before any data is read.
    refused = VYR_RESTORE_NO_ROOM;
  } else if (!CopiesCheckOut(plan, archive)) {
    refused = VYR_RESTORE_DAMAGED;
  }
  if (refused) {
    report.Skipped(refused, archivePath);
    return RestoreOutcome::kNothing;
  }
  // Reported only once the archive as a whole is accepted. Each counts as skipped, so a single
  // refusal turns kAll into kPartial.
  for (const restore::Refusal& refusal : plan.refusals) {
    report.Skipped(ReasonText(refusal.reason), Display(refusal.object));
  }
  RestoredObjects restored;
  PutFolders(plan, report, restored);
  PutFiles(plan, archive, report, restored);
  PutHostsEntries(plan, archive, report);
  PutRegistry(plan, archive, report, restored);
  archive.reader.Close();
  // Hosts entries, and objects that were kept or skipped, are not in the list passed here, so they
  // cancel nothing.
  CancelDeferredRemovals(restored);
  return report.Outcome();
}

}  // namespace vyr
