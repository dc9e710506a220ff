// ZIP archive format (PKWARE APPNOTE) as the backup archives use it: record
// layouts, constants, DOS time stamps, results, and the one bounds check that
// every read of archive bytes goes through. Platform-free.
//
// No ZIP64: every size and offset is a 32-bit field, so entries and archives
// stay below 4 GiB and an archive holds at most 65535 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vyr::zip {

// Where a file is written before it is complete: beside its target, so that
// the final rename stays on one volume.
inline std::string TempPathFor(const std::string& target) {
  return target + ".part";
}

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndRecordSignature = 0x06054b50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kMaxCommentSize = 0xFFFF;
inline constexpr std::size_t kMaxNameSize = 0xFFFF;
inline constexpr std::size_t kMaxEntries = 0xFFFF;

// Offsets of the CRC and size fields in a local header, patched once the
// entry's data is written.
inline constexpr std::size_t kLocalCrcOffset = 14;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

inline constexpr uint16_t kFlagEncrypted = 1 << 0;
inline constexpr uint16_t kFlagDataDescriptor = 1 << 3;
inline constexpr uint16_t kFlagStrongEncryption = 1 << 6;
// The entry name is UTF-8 (else the code page the archive was made in).
inline constexpr uint16_t kFlagUtf8 = 1 << 11;

inline constexpr uint16_t kVersionStored = 10;   // 1.0
inline constexpr uint16_t kVersionDeflate = 20;  // 2.0; host byte 0 = MS-DOS

// 0xFFFFFFFF in a size or offset field means "see the ZIP64 record", so the
// largest entry a plain archive carries is one byte less.
inline constexpr uint64_t kMax32 = 0xFFFFFFFF;
inline constexpr uint64_t kMaxEntrySize = kMax32 - 1;

// ---------------------------------------------------------------------------
// Results. Nothing throws across the archive interfaces: every call returns
// one of these, with a message for people.

enum class Status {
  kOk,
  kCannotOpen,       // a file cannot be opened or created
  kReadError,        // a file cannot be read (or ended early)
  kWriteError,       // a file cannot be written (or the size limit was reached)
  kNotZip,           // not a ZIP archive at all
  kTruncated,        // a ZIP archive whose end is missing
  kCorrupt,          // records inconsistent with each other or with the file
  kUnsupported,      // method, encryption, ZIP64 or spanning we do not handle
  kTooLarge,         // beyond what a plain ZIP archive can hold (4 GiB, 65535 entries)
  kOverLimit,        // declared size above the caller's limit
  kSizeMismatch,     // data longer or shorter than its declared size
  kCrcMismatch,      // data whose CRC-32 differs from the recorded one
  kInvalidArgument,  // bad entry name or index, or a call in the wrong state
  kAlreadyExists,    // a file of that name is there and is not to be replaced
  kOutOfMemory,
};

struct Result {
  Status status = Status::kOk;
  std::string message;

  bool ok() const { return status == Status::kOk; }
  explicit operator bool() const { return ok(); }
};

inline Result Ok() {
  return {};
}
inline Result Error(Status status, std::string message) {
  return {status, std::move(message)};
}
// Short enough for the small-string buffer: building it allocates nothing,
// so it can be made while memory has run out.
inline Result OutOfMemory() {
  return {Status::kOutOfMemory, "out of memory"};
}

const char* StatusName(Status status);

// ---------------------------------------------------------------------------
// The bounds check. Every read of untrusted archive bytes, in memory or in
// the file, asks first whether [offset, offset + length) lies inside a region
// of `size` bytes. Written so that no sum can overflow.

constexpr bool FitsIn(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Little-endian fields of a block of archive bytes, each read only after the
// bounds check; a field outside the block is nullopt.
class ByteView {
 public:
  explicit ByteView(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  bool Fits(uint64_t offset, uint64_t length) const {
    return FitsIn(bytes_.size(), offset, length);
  }

  std::optional<uint16_t> U16(uint64_t offset) const {
    if (!Fits(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  std::optional<uint32_t> U32(uint64_t offset) const {
    if (!Fits(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(Byte(offset)) | static_cast<uint32_t>(Byte(offset + 1)) << 8 |
           static_cast<uint32_t>(Byte(offset + 2)) << 16 |
           static_cast<uint32_t>(Byte(offset + 3)) << 24;
  }
  std::optional<std::string_view> Bytes(uint64_t offset, uint64_t length) const {
    if (!Fits(offset, length)) return std::nullopt;
    return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

 private:
  // Only behind Fits.
  uint32_t Byte(uint64_t offset) const {
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset)]);
  }

  std::string_view bytes_;
};

// ---------------------------------------------------------------------------
// DOS time stamps: local time, two-second steps, years 1980 to 2107.

struct DosTime {
  uint16_t time = 0;
  uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00
  bool operator==(const DosTime&) const = default;
};

struct CalendarTime {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const CalendarTime&) const = default;
};

// Fields out of range are clamped; a time before 1980 gives 1980-01-01
// 00:00:00, one after 2107 gives 2107-12-31 23:59:58. Odd seconds round down.
DosTime DosTimeFromCalendar(const CalendarTime& time);
CalendarTime CalendarFromDosTime(DosTime time);

// A FILETIME already turned into local time (FileTimeToLocalFileTime):
// 100-nanosecond steps since 1601-01-01, as (dwHighDateTime << 32) | dwLowDateTime.
// On Windows a SYSTEMTIME serves as well: fill a CalendarTime from its wYear,
// wMonth, wDay, wHour, wMinute and wSecond.
DosTime DosTimeFromLocalFileTime(uint64_t localFileTime);

// Seconds since 1970-01-01 UTC (a stat() modification time), in this
// machine's local time zone.
DosTime DosTimeFromUnixTime(int64_t seconds);

// ---------------------------------------------------------------------------
// Records.

struct LocalHeader {
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  DosTime time;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};

struct CentralHeader {
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  DosTime time;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint16_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;

  std::size_t RecordSize() const {
    return kCentralHeaderSize + nameLength + extraLength + commentLength;
  }
};

struct EndRecord {
  uint16_t disk = 0;
  uint16_t centralDirectoryDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t entries = 0;
  uint32_t centralDirectorySize = 0;
  uint32_t centralDirectoryOffset = 0;
  uint16_t commentLength = 0;
};

// nullopt when the record's fixed part is outside the view or its signature
// is wrong. ParseCentralHeader also wants the variable fields inside the view.
std::optional<LocalHeader> ParseLocalHeader(const ByteView& view, uint64_t offset);
std::optional<CentralHeader> ParseCentralHeader(const ByteView& view, uint64_t offset);
std::optional<EndRecord> ParseEndRecord(const ByteView& view, uint64_t offset);

// Serialised records; the name's length is taken from `name`.
void AppendLocalHeader(std::string& out, const LocalHeader& header, std::string_view name);
void AppendCentralHeader(std::string& out, const CentralHeader& header, std::string_view name);
void AppendEndRecord(std::string& out, const EndRecord& record);

uint32_t Crc32(uint32_t crc, const void* data, std::size_t size);

// ---------------------------------------------------------------------------
// Entry names.

// The last component of a raw entry name (after the last '/' or '\'), when it
// is a plain file name that can be created inside a folder and nowhere else.
// nullopt for an empty name or a name ending in a separator, ".", "..", a name
// with ':' (drive or alternate stream), a control character or one of < > " | ? *,
// a name ending in a dot or blank (Windows would drop them), and the reserved
// device names CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, in any letter
// case, with or without an extension.
std::optional<std::string> SafeEntryFileName(std::string_view rawName);

}  // namespace vyr::zip
