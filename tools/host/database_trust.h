// Which databases a host lets the engine obey. A database tells the engine
// what to delete, so with a trusted public key configured (--trusted-key
// FILE, or vyr-db.pub beside the program) a database is loaded only when its
// signature file ({db}.sig) is by that key and matches every byte of it.
// The engine then reads a private copy of exactly the bytes that were
// checked, held open so that nobody can write or delete it: nothing can swap
// the file between the check and the load. Without a key, databases load as
// they always did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/db_signature.h"
#include "common/win/handles.h"
#include "tools/host/database_version.h"

namespace vyr::host {

inline constexpr const char* kDefaultTrustedKeyName = "vyr-db.pub";

struct TrustOptions {
  std::string keyPath;         // --trusted-key FILE; empty: the default beside the program
  bool allowUnsigned = false;  // with a key: an unsigned database loads, with a warning
  bool strict = false;         // refuse a database older than the last one accepted
};

struct TrustedKey {
  std::string path;
  PublicKeyBytes key{};
};

// The key the options name: --trusted-key (HostError when it cannot be read
// or is no key file), else vyr-db.pub beside the program when it is there
// (HostError when it is there but no key file), else none.
std::optional<TrustedKey> LoadTrustedKey(const TrustOptions& options);

// One database as the engine gets it.
class CheckedDatabase {
 public:
  CheckedDatabase() = default;
  CheckedDatabase(CheckedDatabase&&) noexcept = default;
  CheckedDatabase& operator=(CheckedDatabase&&) noexcept = default;
  ~CheckedDatabase();

  // The path to hand the engine: the private copy, or the file itself when
  // nothing was checked.
  const std::string& enginePath() const { return enginePath_; }
  // The database's own path, as it was given.
  const std::string& path() const { return path_; }
  const DatabaseVersion& version() const { return version_; }
  // "signed", "unsigned" (allowed), or "not checked" (no key).
  const std::string& trust() const { return trust_; }
  // What the user should know (an unsigned database allowed, an older
  // version than before); empty when nothing.
  const std::string& warning() const { return warning_; }

 private:
  friend CheckedDatabase CheckDatabase(const std::string&, const char*,
                                       const std::optional<TrustedKey>&, const TrustOptions&);
  std::string path_;
  std::string enginePath_;
  std::string copyPath_;
  win::UniqueFile copy_;
  DatabaseVersion version_;
  std::string trust_ = "not checked";
  std::string warning_;
};

// Checks the database at `path` (`what`: "main database", "process
// database") against the key. HostError, naming the file and the reason,
// when it is unsigned (without allowUnsigned), its signature file is
// damaged, it is signed by another key, its bytes do not match the
// signature, this Windows cannot check signatures, or (with strict) its
// version is older than the last one accepted for this key. Nothing is
// loaded then.
CheckedDatabase CheckDatabase(const std::string& path, const char* what,
                              const std::optional<TrustedKey>& key, const TrustOptions& options);

}  // namespace vyr::host
