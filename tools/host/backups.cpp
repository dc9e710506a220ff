/*
 * Finds the archives of a backup folder, reads time, number and threat name out of their file
 * names, and deletes single archives. ListBackups does the central work: it normalizes the folder
 * with BackupFolder, lists it, parses each name with ParseBackupName and sorts the result.
 * ListedBackup looks a name up in a fresh listing, and DeleteBackup deletes only the path that
 * lookup returns. No state is kept between calls.
 */
#include "tools/host/backups.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "common/win/folder.h"
#include "common/win/handles.h"
#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"

namespace vyr::host {

namespace {

constexpr std::size_t kStampDigits = 14;  // %Y%m%d%H%M%S
// Lower case, because EndsWithBak folds only the name's letters before comparing. sizeof counts
// the closing zero, hence the - 1 wherever the length is used.
constexpr char kEnding[] = ".bak";

// A name that is nothing but ".bak" does not count, so at least one character is left before the
// ending.
bool EndsWithBak(const std::string& name) {
  const std::size_t n = sizeof kEnding - 1;
  if (name.size() <= n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != kEnding[i]) return false;
  }
  return true;
}

// The characters must already be known to be digits: std::stoi throws on anything else.
int Number(const std::string& digits, std::size_t at, std::size_t length) {
  return std::stoi(digits.substr(at, length));
}

// Expects 14 digits. The day is not compared with the month's length, so February 31 passes; a
// second of 60 leaves room for a leap second.
bool PlausibleStamp(const std::string& d) {
  const int month = Number(d, 4, 2), day = Number(d, 6, 2);
  const int hour = Number(d, 8, 2), minute = Number(d, 10, 2), second = Number(d, 12, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

}  // namespace

// For "20270103120000-2_Name.bak" the base has '-' at index 14 and '_' at 16, so the number is 2,
// the name starts at 17 and the time stamp becomes "2027-01-03T12:00:00".
BackupName ParseBackupName(const std::string& fileName) {
  BackupName parsed;
  const std::string base =
      EndsWithBak(fileName) ? fileName.substr(0, fileName.size() - (sizeof kEnding - 1)) : fileName;
  // Set first, so that each early return below yields the whole base as threat name, with no time
  // stamp and number 0.
  parsed.threatName = base;
  if (base.size() <= kStampDigits) return parsed;
  // The engine numbers archives of one name and one second: {stamp}-{n}_.
  std::size_t nameStart = kStampDigits + 1;
  std::optional<int> number;
  if (base[kStampDigits] == '-') {
    const std::size_t close = base.find('_', kStampDigits);
    const std::string digitsOfNumber =
        close == std::string::npos ? "" : base.substr(kStampDigits + 1, close - kStampDigits - 1);
    // At most four digits, which keeps std::stoi within the range of int.
    if (digitsOfNumber.empty() || digitsOfNumber.size() > 4 ||
        !std::all_of(digitsOfNumber.begin(), digitsOfNumber.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      return parsed;
    }
    number = std::stoi(digitsOfNumber);
    nameStart = close + 1;
  } else if (base[kStampDigits] != '_') {
    return parsed;
  }
  const std::string digits = base.substr(0, kStampDigits);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return parsed;
  }
  if (!PlausibleStamp(digits)) return parsed;
  parsed.timeStamp = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) +
                     "T" + digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" +
                     digits.substr(12, 2);
  parsed.threatName = base.substr(nameStart);
  // A stamp followed directly by '_' is the first archive of its second.
  parsed.number = number.value_or(1);
  return parsed;
}

std::string BackupFolder(const std::string& folder) {
  std::string trimmed = folder;
  // Stops at a slash after a colon: "C:\" stays as it is, while "C:\x\\" becomes "C:\x".
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') &&
         trimmed[trimmed.size() - 2] != ':') {
    trimmed.pop_back();
  }
  return trimmed;
}

std::vector<BackupArchive> ListBackups(const std::string& root) {
  const std::string folder = BackupFolder(root);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw HostError("backup folder not found: \"" + root + "\"");
  }
  // back() needs a folder that is not empty; an empty one has already failed the attribute check.
  const std::string prefix = folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";

  std::vector<BackupArchive> archives;
  WIN32_FIND_DATAA data;
  win::FolderListing listing(prefix + "*.bak");
  while (listing.Next(data)) {
    if (win::IsFolder(data)) continue;
    const std::string name = data.cFileName;
    // "*.bak" also matches through short names ("x.bakup"): check the ending.
    if (!EndsWithBak(name)) continue;
    archives.push_back({name, prefix + name, ParseBackupName(name),
                        (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
  }
  // Next also returns false after an error, so a listing cut short must be told from a finished
  // one.
  if (!listing.Complete()) {
    throw HostError("cannot list \"" + root + "\": " + SystemMessage(listing.Error()));
  }
  // The stamps compare as text in order of time, since their fields run from year to second at
  // fixed widths. The file name comes last to settle ties.
  std::sort(archives.begin(), archives.end(), [](const BackupArchive& a, const BackupArchive& b) {
    if (a.name.timeStamp.has_value() != b.name.timeStamp.has_value()) {
      return a.name.timeStamp.has_value();
    }
    if (a.name.timeStamp != b.name.timeStamp) return a.name.timeStamp > b.name.timeStamp;
    if (a.name.number != b.name.number) return a.name.number > b.name.number;
    return a.file > b.file;
  });
  return archives;
}

BackupArchive ListedBackup(const std::string& folder, const std::string& file) {
  // Refuses separators and colons up front, so a path, a drive or a stream name gets its own
  // message. The comparison below is exact, including upper and lower case.
  if (file.empty() || file.find_first_of("\\/:") != std::string::npos) {
    throw HostError("\"" + file + "\" is not the name of an archive in \"" + folder + "\"");
  }
  for (const BackupArchive& a : ListBackups(folder)) {
    if (a.file == file) return a;
  }
  throw HostError("no backup archive \"" + file + "\" in \"" + folder + "\"");
}

void DeleteBackup(const std::string& folder, const std::string& file) {
  const BackupArchive a = ListedBackup(folder, file);
  if (!DeleteFileA(a.path.c_str())) {
    throw HostError("cannot delete \"" + a.path + "\": " + SystemMessage(GetLastError()));
  }
}

}  // namespace vyr::host
