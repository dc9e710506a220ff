/*
 * Builds and parses the one-line text at the head of a database file, and turns build times into
 * UTC text or a version number. MakePreamble joins the words with single spaces and does not pad
 * the result; ParsePreamble cuts at a NUL or at kPreambleBytes, splits at the spaces and checks
 * the words from left to right. FormatUtc and DefaultDatabaseVersion both go through UtcOf, so
 * they agree on the calendar fields.
 */
#include "common/db_preamble.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/text.h"

namespace vyr {

namespace {

constexpr std::string_view kMagic = "VYRDB";
constexpr int kFormatVersion = 2;
constexpr std::size_t kFormatDigits = 6;
constexpr std::size_t kVersionDigits = 18;

struct Utc {
  int year;
  unsigned month, day;
  int hours, minutes, seconds;
};

Utc UtcOf(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds tp{seconds{static_cast<int64_t>(t)}};
  // floor rounds down before 1970 too, so the time of day is never negative: -1 gives 1969-12-31
  // 23:59:59.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

}  // namespace

std::string_view KindName(DatabaseKind kind) {
  return kind == DatabaseKind::kProcess ? "process" : "main";
}

std::optional<DatabaseKind> KindFromName(std::string_view name) {
  if (name == "main") return DatabaseKind::kMain;
  if (name == "process") return DatabaseKind::kProcess;
  return std::nullopt;
}

std::string FormatUtc(std::time_t t) {
  const Utc u = UtcOf(t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", u.year, u.month, u.day,
                u.hours, u.minutes, u.seconds);
  return text;
}

uint64_t DefaultDatabaseVersion(std::time_t buildTime) {
  const Utc u = UtcOf(buildTime);
  // Keeps the number at 14 digits or fewer, well within kMaxDatabaseVersion.
  if (u.year < 0 || u.year > 9999) return 0;
  // Each factor of 100 makes room for two digits: 2024-03-05 07:08:09 grows from 2024 over 202403
  // to 20240305070809.
  return ((((static_cast<uint64_t>(u.year) * 100 + u.month) * 100 + u.day) * 100 +
           static_cast<uint64_t>(u.hours)) *
              100 +
          static_cast<uint64_t>(u.minutes)) *
             100 +
         static_cast<uint64_t>(u.seconds);
}

std::string MakePreamble(DatabaseKind kind, std::time_t buildTime, uint64_t version) {
  return std::string(kMagic) + " " + std::to_string(kFormatVersion) + " " +
         std::string(KindName(kind)) + " " + FormatUtc(buildTime) + " " + std::to_string(version);
}

std::optional<PreambleInfo> ParsePreamble(std::string_view bytes) {
  // Without a NUL, find gives npos, the largest size, so the minimum falls to one of the other
  // two.
  bytes = bytes.substr(0, std::min({bytes.find('\0'), bytes.size(), kPreambleBytes}));
  std::vector<std::string_view> words;
  while (!bytes.empty()) {
    const std::size_t space = bytes.find(' ');
    words.push_back(bytes.substr(0, space));
    if (space == std::string_view::npos) break;
    bytes.remove_prefix(space + 1);
  }
  if (words.size() < 4 || words[0] != kMagic) return std::nullopt;
  const std::optional<int64_t> format = ParseDigits(words[1], kFormatDigits);
  // The word count is tied to the format here, which is what makes words[4] valid below for format
  // 2.
  if (!format || (*format == 1 && words.size() != 4) || (*format == 2 && words.size() != 5) ||
      *format < 1 || *format > 2) {
    return std::nullopt;
  }
  const auto kind = KindFromName(words[2]);
  if (!kind) return std::nullopt;
  PreambleInfo info;
  info.format = static_cast<int>(*format);
  info.kind = *kind;
  info.builtAt = std::string(words[3]);
  if (info.format == 2) {
    const std::optional<int64_t> version = ParseDigits(words[4], kVersionDigits);
    if (!version || *version < 0) return std::nullopt;
    info.version = static_cast<uint64_t>(*version);
  }
  return info;
}

}  // namespace vyr
