/*
 * Converts between the byte layout of ZIP records and plain structs, and supplies the time stamps,
 * checksums and file names that go with them. The Parse functions read from a bounds-checked view
 * and give nothing when signature or size is wrong; the Append functions write the same fields in
 * the same order to the end of a string. Time sources of different kinds are first brought to a
 * CalendarTime, and DosTimeFromCalendar alone packs it. Nothing here keeps state between calls.
 */
#include "engine/repair/zip/zip_format.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "common/file.h"
#include "common/file_names.h"
#include "common/text.h"

namespace vyr::zip {

const char* StatusName(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kCannotOpen:
      return "cannot open";
    case Status::kReadError:
      return "read error";
    case Status::kWriteError:
      return "write error";
    case Status::kNotZip:
      return "not a ZIP archive";
    case Status::kTruncated:
      return "truncated";
    case Status::kCorrupt:
      return "corrupt";
    case Status::kUnsupported:
      return "unsupported";
    case Status::kTooLarge:
      return "too large";
    case Status::kOverLimit:
      return "over the limit";
    case Status::kSizeMismatch:
      return "size mismatch";
    case Status::kCrcMismatch:
      return "CRC mismatch";
    case Status::kInvalidArgument:
      return "invalid argument";
    case Status::kAlreadyExists:
      return "already exists";
    case Status::kOutOfMemory:
      return "out of memory";
  }
  // Reached by a value that none of the cases names.
  return "unknown";
}

// ---------------------------------------------------------------------------
// Time stamps.

namespace {

struct Civil {
  int64_t year;
  int month;
  int day;
};

// Proleptic Gregorian date of a day number counted from 1970-01-01.
Civil CivilFromDays(int64_t days) {
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last and
  // does not shift the months before it. Day 0 becomes 719468, which is era 4, year 369 of the
  // era, day 306 of the year, month index 10: 1 January 1970.
  days += 719468;
  // Division truncates towards zero; the offset makes negative days round down, so day -1 falls
  // into era -1 and dayOfEra stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, month lengths repeat in groups of five months with 153 days, which this formula
  // and the next one use in place of a table.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March = 0
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February close the year that began in March, so they belong to the next calendar
  // year.
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

DosTime DosTimeFromCalendar(const CalendarTime& t) {
  // The year field has seven bits counted from 1980. Earlier dates give the default stamp, later
  // ones the last stamp of 2107; that call passes both checks, so it recurses just once.
  if (t.year < 1980) return DosTime{};
  if (t.year > 2107) {
    return DosTimeFromCalendar(CalendarTime{2107, 12, 31, 23, 59, 58});
  }
  // Clamped so that a value out of range cannot spill into the bits of its neighbour.
  const int month = std::clamp(t.month, 1, 12);
  const int day = std::clamp(t.day, 1, 31);
  const int hour = std::clamp(t.hour, 0, 23);
  const int minute = std::clamp(t.minute, 0, 59);
  const int second = std::clamp(t.second, 0, 59);
  DosTime out;
  // For 2024-03-15 this is 44 << 9 | 3 << 5 | 15, or 0x586F.
  out.date = static_cast<uint16_t>((t.year - 1980) << 9 | month << 5 | day);
  // Seconds are stored in steps of two: 59 is kept as 29 and reads back as 58.
  out.time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
  return out;
}

// Unpacks the bits without checking them, so a zero date gives month 0 and day 0, and the seconds
// can reach 62.
CalendarTime CalendarFromDosTime(DosTime t) {
  CalendarTime out;
  out.year = 1980 + (t.date >> 9);
  out.month = (t.date >> 5) & 0x0F;
  out.day = t.date & 0x1F;
  out.hour = t.time >> 11;
  out.minute = (t.time >> 5) & 0x3F;
  out.second = (t.time & 0x1F) * 2;
  return out;
}

DosTime DosTimeFromLocalFileTime(uint64_t localFileTime) {
  constexpr int64_t kDaysFrom1601To1970 = 134774;
  // File times count 100-nanosecond steps from 1601, hence ten million to the second.
  const uint64_t seconds = localFileTime / 10'000'000;
  const int64_t days = static_cast<int64_t>(seconds / 86400) - kDaysFrom1601To1970;
  const int64_t secondOfDay = static_cast<int64_t>(seconds % 86400);
  const Civil date = CivilFromDays(days);
  // Both limits lie outside 1980 to 2107, so a clamped year still gets the earliest or latest
  // treatment in DosTimeFromCalendar.
  const int64_t year = std::clamp<int64_t>(date.year, 0, 9999);
  return DosTimeFromCalendar(CalendarTime{
      static_cast<int>(year), date.month, date.day, static_cast<int>(secondOfDay / 3600),
      static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60)});
}

DosTime DosTimeFromUnixTime(int64_t seconds) {
  const std::optional<std::tm> local = file::LocalTime(seconds);
  if (!local) return DosTime{};
  // std::tm counts years from 1900 and months from 0. A leap second of 60 is clamped to 59 later.
  return DosTimeFromCalendar(CalendarTime{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                                          local->tm_hour, local->tm_min, local->tm_sec});
}

// ---------------------------------------------------------------------------
// Records.

std::optional<LocalHeader> ParseLocalHeader(const ByteView& view, uint64_t offset) {
  // This one check covers the whole fixed part, which is why the reads below dereference their
  // results without testing them.
  if (!view.Fits(offset, kLocalHeaderSize) || view.U32(offset) != kLocalHeaderSignature) {
    return std::nullopt;
  }
  LocalHeader h;
  h.versionNeeded = *view.U16(offset + 4);
  h.flags = *view.U16(offset + 6);
  h.method = *view.U16(offset + 8);
  h.time.time = *view.U16(offset + 10);
  h.time.date = *view.U16(offset + 12);
  h.crc32 = *view.U32(offset + 14);
  h.compressedSize = *view.U32(offset + 18);
  h.uncompressedSize = *view.U32(offset + 22);
  h.nameLength = *view.U16(offset + 26);
  h.extraLength = *view.U16(offset + 28);
  return h;
}

std::optional<CentralHeader> ParseCentralHeader(const ByteView& view, uint64_t offset) {
  if (!view.Fits(offset, kCentralHeaderSize) || view.U32(offset) != kCentralHeaderSignature) {
    return std::nullopt;
  }
  CentralHeader h;
  h.versionMadeBy = *view.U16(offset + 4);
  h.versionNeeded = *view.U16(offset + 6);
  h.flags = *view.U16(offset + 8);
  h.method = *view.U16(offset + 10);
  h.time.time = *view.U16(offset + 12);
  h.time.date = *view.U16(offset + 14);
  h.crc32 = *view.U32(offset + 16);
  h.compressedSize = *view.U32(offset + 20);
  h.uncompressedSize = *view.U32(offset + 24);
  h.nameLength = *view.U16(offset + 28);
  h.extraLength = *view.U16(offset + 30);
  h.commentLength = *view.U16(offset + 32);
  h.diskStart = *view.U16(offset + 34);
  h.internalAttributes = *view.U16(offset + 36);
  h.externalAttributes = *view.U32(offset + 38);
  h.localHeaderOffset = *view.U32(offset + 42);
  // The fixed part was readable, but a record whose full size runs past the view is refused as
  // well.
  if (!view.Fits(offset, h.RecordSize())) return std::nullopt;
  return h;
}

std::optional<EndRecord> ParseEndRecord(const ByteView& view, uint64_t offset) {
  if (!view.Fits(offset, kEndRecordSize) || view.U32(offset) != kEndRecordSignature) {
    return std::nullopt;
  }
  EndRecord r;
  r.disk = *view.U16(offset + 4);
  r.centralDirectoryDisk = *view.U16(offset + 6);
  r.entriesOnDisk = *view.U16(offset + 8);
  r.entries = *view.U16(offset + 10);
  r.centralDirectorySize = *view.U32(offset + 12);
  r.centralDirectoryOffset = *view.U32(offset + 16);
  // Returned as read; only the fixed part of the record has been checked against the view.
  r.commentLength = *view.U16(offset + 20);
  return r;
}

namespace {

// Writes the low byte first whatever the byte order of the machine. Put32 builds on it: 0x12345678
// becomes 78 56 34 12.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

void AppendLocalHeader(std::string& out, const LocalHeader& h, std::string_view name) {
  Put32(out, kLocalHeaderSignature);
  Put16(out, h.versionNeeded);
  Put16(out, h.flags);
  Put16(out, h.method);
  Put16(out, h.time.time);
  Put16(out, h.time.date);
  Put32(out, h.crc32);
  Put32(out, h.compressedSize);
  Put32(out, h.uncompressedSize);
  // The length comes from the name argument, not from h.nameLength. It is cut to 16 bits, so a
  // name must not exceed 65535 bytes or the header no longer matches what follows it.
  Put16(out, static_cast<uint16_t>(name.size()));
  Put16(out, 0);  // no extra field
  out += name;
}

void AppendCentralHeader(std::string& out, const CentralHeader& h, std::string_view name) {
  Put32(out, kCentralHeaderSignature);
  Put16(out, h.versionMadeBy);
  Put16(out, h.versionNeeded);
  Put16(out, h.flags);
  Put16(out, h.method);
  Put16(out, h.time.time);
  Put16(out, h.time.date);
  Put32(out, h.crc32);
  Put32(out, h.compressedSize);
  Put32(out, h.uncompressedSize);
  Put16(out, static_cast<uint16_t>(name.size()));
  // Extra field and comment are written as empty whatever lengths h carries, since no bytes for
  // them follow the name.
  Put16(out, 0);  // no extra field
  Put16(out, 0);  // no comment
  Put16(out, h.diskStart);
  Put16(out, h.internalAttributes);
  Put32(out, h.externalAttributes);
  Put32(out, h.localHeaderOffset);
  out += name;
}

void AppendEndRecord(std::string& out, const EndRecord& r) {
  Put32(out, kEndRecordSignature);
  Put16(out, r.disk);
  Put16(out, r.centralDirectoryDisk);
  Put16(out, r.entriesOnDisk);
  Put16(out, r.entries);
  Put32(out, r.centralDirectorySize);
  Put32(out, r.centralDirectoryOffset);
  // r.commentLength is ignored, so the record ends here.
  Put16(out, 0);  // no comment
}

// Continues a running checksum: pass 0 for the first block and the previous result for the next.
// Size 0 returns crc unchanged.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (size > 0) {
    // zlib counts in uInt.
    const std::size_t piece = std::min<std::size_t>(size, 1u << 30);
    // Pieces of at most 1 GiB keep the length within uInt; 3 GiB take three rounds.
    value = crc32(value, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------------------
// Entry names.

std::optional<std::string> SafeEntryFileName(std::string_view rawName) {
  // Both kinds of separator count, so "a/b\c.txt" gives "c.txt". A name that ends in a separator
  // leaves nothing and is refused.
  const std::size_t separator = rawName.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? rawName : rawName.substr(separator + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (std::string_view(":<>\"|?*").find(c) != std::string_view::npos) return std::nullopt;
  }
  // Windows drops a trailing dot or blank, so the file would be created under another name than
  // the one checked.
  if (name.back() == '.' || name.back() == ' ') return std::nullopt;
  if (IsReservedDeviceName(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace vyr::zip
