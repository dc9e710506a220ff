// The 60 leading bytes of a database file, which the engine does not read:
// the compiler writes there what the database is, when it was built and its
// version, and the hosts show it. Platform-free.
//
//   "VYRDB 2 KIND BUILT VERSION"   KIND main or process, BUILT the build time
//                                  in UTC ("YYYY-MM-DDTHH:MM:SSZ"), VERSION
//                                  the database's version, a decimal number
//   "VYRDB 1 KIND BUILT"           older compilers: no version
// NUL-padded to 60 bytes. Anything else was not written by the compiler.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vyr {

inline constexpr std::size_t kPreambleBytes = 60;

enum class DatabaseKind { kMain, kProcess };

std::string_view KindName(DatabaseKind kind);
std::optional<DatabaseKind> KindFromName(std::string_view name);

// The largest version: 18 digits, so that any version fits the preamble and
// compares exactly as a 64-bit number.
inline constexpr uint64_t kMaxDatabaseVersion = 999'999'999'999'999'999;

struct PreambleInfo {
  int format = 0;  // 1 or 2
  DatabaseKind kind = DatabaseKind::kMain;
  std::string builtAt;              // "YYYY-MM-DDTHH:MM:SSZ"
  std::optional<uint64_t> version;  // format 2 only
};

std::string MakePreamble(DatabaseKind kind, std::time_t buildTime, uint64_t version);

// nullopt when the bytes (the first kPreambleBytes of a file, or fewer) were
// not written by the compiler.
std::optional<PreambleInfo> ParsePreamble(std::string_view bytes);

// A build time as "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatUtc(std::time_t t);

// The version a database gets when its source sets none: its build time as
// the number YYYYMMDDHHMMSS (UTC), so that a later build is a higher version.
uint64_t DefaultDatabaseVersion(std::time_t buildTime);

}  // namespace vyr
