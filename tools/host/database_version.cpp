/*
 * Reads a database's version and build time from its leading bytes and formats them for display;
 * ReadDatabaseVersion fetches those bytes and leaves the parsing to DatabaseVersionOf.
 */
#include "tools/host/database_version.h"

#include "common/db_preamble.h"
#include "common/file.h"

namespace vyr::host {

DatabaseVersion DatabaseVersionOf(std::string_view leadingBytes) {
  DatabaseVersion v;
  if (const std::optional<PreambleInfo> p = ParsePreamble(leadingBytes)) {
    v.version = p->version;
    v.builtAt = p->builtAt;
  }
  return v;
}

DatabaseVersion ReadDatabaseVersion(const std::string& path) {
  const file::File f = file::OpenForRead(path);
  if (!f) return {};
  char bytes[kPreambleBytes];
  // A shorter file yields fewer bytes, so the view is given the count actually read.
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, f.get());
  return DatabaseVersionOf(std::string_view(bytes, got));
}

std::string VersionText(const DatabaseVersion& version) {
  std::string text =
      version.version ? "version " + std::to_string(*version.version) : std::string("unversioned");
  // Independent of the version, so "unversioned" can also carry a build time.
  if (!version.builtAt.empty()) text += ", built " + version.builtAt;
  return text;
}

}  // namespace vyr::host
