// A database's version and build time, from its preamble (the bytes the
// engine does not read), as the hosts show them. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::host {

struct DatabaseVersion {
  std::optional<uint64_t> version;  // none: unversioned
  std::string builtAt;              // "YYYY-MM-DDTHH:MM:SSZ"; empty when unknown
  bool operator==(const DatabaseVersion&) const = default;
};

// What the database file at `path` says of itself; a file that cannot be
// read, or whose preamble the compiler did not write, is unversioned.
DatabaseVersion ReadDatabaseVersion(const std::string& path);

// The same from the file's leading bytes.
DatabaseVersion DatabaseVersionOf(std::string_view leadingBytes);

// "version 20270103120000, built 2027-01-03T12:00:00Z", "unversioned, built
// ...", or "unversioned".
std::string VersionText(const DatabaseVersion& version);

}  // namespace vyr::host
