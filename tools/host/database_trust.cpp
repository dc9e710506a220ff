/*
 * Decides whether a database may go to the engine and provides the file the engine opens.
 * LoadTrustedKey finds the public key, if there is one, and CheckDatabase takes it from there.
 * Without a key it only reads the version and passes the original path on. With a key it reads the
 * file into memory once and uses those same bytes for the version, the signature check and the
 * private copy. The highest signed version accepted is kept in the user's registry. The returned
 * CheckedDatabase owns the copy, so it must live until the engine has loaded it.
 */
#include "tools/host/database_trust.h"

#include <windows.h>

#include <atomic>

#include "common/text.h"
#include "common/win/cng_signature.h"
#include "common/win/registry.h"
#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"

namespace vyr::host {

namespace {

// The most a database may hold for the check: every byte is read into
// memory once. Far above any real database.
constexpr uint64_t kMaxDatabaseBytes = uint64_t{1} << 30;

// Where the highest version accepted for a key and a kind is kept, per user.
constexpr char kTrustKey[] = "Software\\Vyr\\Accepted databases";

std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}

// The whole file, read through one handle that lets nobody write it
// meanwhile. nullopt with `error` set when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& path, uint64_t limit, std::string& error) {
  const win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = SystemMessage(GetLastError());
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > limit) {
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    error = "it is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // ReadFile takes a DWORD length, so the file is read in pieces of at most 16 MiB: 40 MiB takes
    // at least three reads.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    DWORD got = 0;
    // A read of 0 bytes before the expected size counts as a failure; otherwise the loop would
    // never end.
    if (!ReadFile(file.get(), bytes.data() + done, piece, &got, nullptr) || got == 0) {
      error = "it cannot be read: " + SystemMessage(GetLastError());
      return std::nullopt;
    }
    done += got;
  }
  return bytes;
}

// A copy of `bytes` under a new name in the user's temporary folder, kept
// open for writing only and shared for reading only: the engine reads it
// (it opens a database for reading and lets others only write), nobody can
// change, replace or delete it while it is open.
win::UniqueFile PrivateCopy(const std::string& bytes, std::string& path) {
  // Shared by all calls in the process, so that two copies made at the same time get different
  // names; the process id in the name keeps processes apart.
  static std::atomic<unsigned> counter{0};
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) throw HostError("no temporary folder for a database copy");
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = std::string(folder, length) + "vyr-db-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + ".db";
    // CREATE_NEW fails when the name is taken, so a file already there is never overwritten; the
    // loop then tries the next number.
    win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      throw HostError("cannot make a copy of the database in " + std::string(folder, length) +
                      ": " + SystemMessage(GetLastError()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, piece, &written, nullptr) || written == 0) {
        // Taken before the cleanup, whose own calls can change the last error.
        const std::string why = SystemMessage(GetLastError());
        // The handle does not share deletion, so it must be closed before DeleteFileA can succeed.
        file.reset();
        DeleteFileA(path.c_str());
        throw HostError("cannot write a copy of the database to " + Quote(path) + ": " + why);
      }
      done += written;
    }
    // Returned still open: closing it here would let others write to the copy before the engine
    // reads it.
    return file;
  }
  throw HostError("cannot find a free name for a copy of the database in " +
                  std::string(folder, length));
}

// A missing key or value, another registry type and text that is no number all come back as
// nullopt, which CheckDatabase treats as no version accepted yet.
std::optional<uint64_t> AcceptedVersion(const std::string& name) {
  const win::UniqueKey key = win::OpenKey(HKEY_CURRENT_USER, kTrustKey);
  if (!key) return std::nullopt;
  char text[32] = {};
  // One byte less than the buffer, so text always ends in a zero even when the stored string has
  // none.
  DWORD size = sizeof text - 1, type = 0;
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  const std::optional<int64_t> value = ParseDigits(std::string_view(text, strnlen(text, size)), 18);
  if (!value) return std::nullopt;
  return static_cast<uint64_t>(*value);
}

void RememberVersion(const std::string& name, uint64_t version) {
  HKEY raw = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kTrustKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                      nullptr) != ERROR_SUCCESS) {
    return;  // the next run only warns less: nothing is lost
  }
  const win::UniqueKey key(raw);
  const std::string text = std::to_string(version);
  // The size includes the closing zero, as REG_SZ data should.
  RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

}  // namespace

std::optional<TrustedKey> LoadTrustedKey(const TrustOptions& options) {
  const bool given = !options.keyPath.empty();
  const std::string path =
      given ? options.keyPath : FolderOf(ExecutablePath()) + "\\" + kDefaultTrustedKeyName;
  // Only the default file may be absent. A path given in the options goes on to ReadWhole, and its
  // absence becomes an error.
  if (!given && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  std::string error;
  const std::optional<std::string> text = ReadWhole(path, kMaxSignatureFileBytes, error);
  if (!text) throw HostError("cannot read the trusted key " + Quote(path) + ": " + error);
  const std::optional<PublicKeyBytes> key = ParsePublicKey(*text);
  if (!key) {
    throw HostError("the trusted key " + Quote(path) +
                    " is no Vyr database public key (vyrdb keygen writes one)");
  }
  return TrustedKey{path, *key};
}

// After a move the handle is empty in the source, so only the object that now holds the copy
// deletes it. The handle is closed first because it does not share deletion.
CheckedDatabase::~CheckedDatabase() {
  if (copy_) {
    copy_.reset();
    DeleteFileA(copyPath_.c_str());
  }
}

// The order matters: the signature is settled first, then the version is compared with the
// remembered one, and the copy is made last, so a refused database leaves no copy behind. The
// `what` text also becomes part of the registry name, so changing its wording loses the versions
// remembered under the old one.
CheckedDatabase CheckDatabase(const std::string& path, const char* what,
                              const std::optional<TrustedKey>& key, const TrustOptions& options) {
  CheckedDatabase checked;
  checked.path_ = path;
  checked.enginePath_ = path;
  if (!key) {
    // As always: the engine reads the file itself.
    checked.version_ = ReadDatabaseVersion(path);
    return checked;
  }

  const std::string named = "the " + std::string(what) + " " + Quote(path);
  const std::string signaturePath = path + std::string(kSignatureFileSuffix);
  const std::string refused = "; nothing was scanned or repaired";
  std::string error;
  const std::optional<std::string> bytes = ReadWhole(path, kMaxDatabaseBytes, error);
  if (!bytes) throw HostError("cannot read " + named + ": " + error);
  // Taken from the bytes in memory, not from a second read of the file, so the version belongs to
  // exactly what is checked and copied.
  checked.version_ = DatabaseVersionOf(*bytes);

  if (GetFileAttributesA(signaturePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (!options.allowUnsigned) {
      throw HostError(named + " is not signed (no " + Quote(signaturePath) +
                      "), and a trusted key is configured (" + key->path + ")" + refused +
                      " (--allow-unsigned runs it unsigned)");
    }
    checked.trust_ = "unsigned";
    checked.warning_ = named + " is not signed; it runs unsigned because of --allow-unsigned";
  } else {
    const std::optional<std::string> text = ReadWhole(signaturePath, kMaxSignatureFileBytes, error);
    const std::optional<DatabaseSignature> signature = text ? ParseSignature(*text) : std::nullopt;
    if (!signature) {
      throw HostError("the signature file " + Quote(signaturePath) + " of " + named +
                      " is damaged or cannot be read" + refused);
    }
    // Compared before the signature itself, so that a database signed by someone else is reported
    // as such and not as changed.
    if (signature->key != key->key) {
      throw HostError(named + " is signed by another key (" + KeyId(signature->key) +
                      "), not by the trusted key " + KeyId(key->key) + " (" + key->path + ")" +
                      refused);
    }
    switch (win::CheckSignature(key->key, *bytes, signature->signature)) {
      case win::SignatureCheck::kValid:
        break;
      case win::SignatureCheck::kInvalid:
        throw HostError(named + " does not match its signature " + Quote(signaturePath) +
                        ": it was changed after it was signed" + refused);
      case win::SignatureCheck::kUnavailable:
        throw HostError("this Windows cannot check the signature of " + named +
                        " (it has no CNG, bcrypt.dll)" + refused);
    }
    checked.trust_ = "signed";
  }

  // A signed database older than the last one accepted for this key may be
  // an old one put back to undo a fix of the signatures.
  if (checked.version_.version) {
    // Main and process databases are tracked separately, and so is each key; a new key starts with
    // no accepted version.
    const std::string name = KeyId(key->key) + " " + what;
    const std::optional<uint64_t> accepted = AcceptedVersion(name);
    // With 20270103120000 remembered, 20260103120000 is older and gives a warning, or a refusal
    // when strict; an equal version does neither and writes nothing.
    if (accepted && *checked.version_.version < *accepted) {
      const std::string older = named + " is version " + std::to_string(*checked.version_.version) +
                                ", older than version " + std::to_string(*accepted) +
                                " accepted before for this key";
      if (options.strict) throw HostError(older + refused + " (--strict)");
      checked.warning_ += (checked.warning_.empty() ? "" : "; ") + older;
    } else if (checked.trust_ == "signed" && (!accepted || *checked.version_.version > *accepted)) {
      RememberVersion(name, *checked.version_.version);
    }
  }

  checked.copy_ = PrivateCopy(*bytes, checked.copyPath_);
  // From here the engine is given the copy, while path() still names the original for messages.
  checked.enginePath_ = checked.copyPath_;
  return checked;
}

}  // namespace vyr::host
