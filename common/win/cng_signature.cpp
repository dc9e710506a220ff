/*
 * Makes ECDSA P-256 keys, signs the SHA-256 digest of data and checks such signatures through
 * Windows CNG, whose library is loaded at run time. Each public operation loads its own function
 * table, so calls share no state. Signing and checking hash the data first, then open the ECDSA
 * provider, build a key blob and import it. The provider and key wrappers keep a reference to the
 * table and call through it when destroyed, so the table must be declared before them, and a key
 * after its provider.
 */
#include "common/win/cng_signature.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/win/handles.h"

namespace vyr::win {

namespace {

// The CNG functions this check needs, from bcrypt.dll.
struct Cng {
  UniqueLibrary library;
  decltype(&BCryptOpenAlgorithmProvider) open = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) close = nullptr;
  decltype(&BCryptCreateHash) createHash = nullptr;
  decltype(&BCryptHashData) hashData = nullptr;
  decltype(&BCryptFinishHash) finishHash = nullptr;
  decltype(&BCryptDestroyHash) destroyHash = nullptr;
  decltype(&BCryptImportKeyPair) importKey = nullptr;
  decltype(&BCryptVerifySignature) verify = nullptr;
  decltype(&BCryptDestroyKey) destroyKey = nullptr;
  decltype(&BCryptGenerateKeyPair) generateKey = nullptr;
  decltype(&BCryptFinalizeKeyPair) finalizeKey = nullptr;
  decltype(&BCryptExportKey) exportKey = nullptr;
  decltype(&BCryptSignHash) sign = nullptr;

  bool Load() {
    // From the system folder only, by its full path: never a bcrypt.dll
    // planted beside the program.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // Zero means the call failed, and a value of MAX_PATH or more that the buffer was too small.
    // The 12 leaves room for "\bcrypt.dll" (11 characters) and its NUL, so the full path stays
    // within MAX_PATH.
    if (length == 0 || length >= MAX_PATH - 12) return false;
    library.reset(LoadLibraryW((std::wstring(folder, length) + L"\\bcrypt.dll").c_str()));
    if (!library) return false;
    // One missing function fails the whole load, so after a true result every pointer can be
    // called without a test.
    return Get(open, "BCryptOpenAlgorithmProvider") && Get(close, "BCryptCloseAlgorithmProvider") &&
           Get(createHash, "BCryptCreateHash") && Get(hashData, "BCryptHashData") &&
           Get(finishHash, "BCryptFinishHash") && Get(destroyHash, "BCryptDestroyHash") &&
           Get(importKey, "BCryptImportKeyPair") && Get(verify, "BCryptVerifySignature") &&
           Get(destroyKey, "BCryptDestroyKey") && Get(generateKey, "BCryptGenerateKeyPair") &&
           Get(finalizeKey, "BCryptFinalizeKeyPair") && Get(exportKey, "BCryptExportKey") &&
           Get(sign, "BCryptSignHash");
  }

  template <class F>
  bool Get(F& function, const char* name) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library.get(), name)));
    return function != nullptr;
  }
};

// An algorithm provider, closed when done.
class Provider {
 public:
  Provider(const Cng& cng, const wchar_t* algorithm) : cng_(cng) {
    // The constructor cannot return an error, so a null handle stands for failure: callers test
    // get() before use, and the destructor skips the close.
    if (cng_.open(&handle_, algorithm, nullptr, 0) != 0) handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) cng_.close(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  const Cng& cng_;
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

bool Sha256(const Cng& cng, std::string_view data, UCHAR (&digest)[32]) {
  const Provider sha(cng, BCRYPT_SHA256_ALGORITHM);
  if (!sha.get()) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No object buffer is passed, so CNG allocates the hash state itself and destroyHash must
  // release it.
  if (cng.createHash(sha.get(), &hash, nullptr, 0, nullptr, 0, 0) != 0) return false;
  bool ok = true;
  // ULONG pieces: a file may be larger than one call takes.
  while (ok && !data.empty()) {
    // At most 1 GiB goes into one call, so 2.5 GiB are hashed as 1, 1 and 0.5. Empty data skips
    // the loop and gives the digest of the empty message.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    ok =
        cng.hashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), piece, 0) == 0;
    data.remove_prefix(piece);
  }
  ok = ok && cng.finishHash(hash, digest, sizeof digest, 0) == 0;
  // Reached after a failed step too, and before `sha` closes the provider the hash belongs to.
  cng.destroyHash(hash);
  return ok;
}

// A key, destroyed when done.
class Key {
 public:
  explicit Key(const Cng& cng) : cng_(cng) {}
  ~Key() {
    if (handle_) cng_.destroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // For one create or import call per object: a second would overwrite the first handle, which
  // then is never destroyed.
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  const Cng& cng_;
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

std::optional<PrivateKey> GenerateSigningKey() {
  Cng cng;
  if (!cng.Load()) return std::nullopt;
  const Provider ecdsa(cng, BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return std::nullopt;
  Key key(cng);
  // A generated key cannot be used or exported until it is finalized.
  if (cng.generateKey(ecdsa.get(), key.out(), 256, 0) != 0 || cng.finalizeKey(key.get(), 0) != 0) {
    return std::nullopt;
  }
  // After the header come X, Y and the secret number, 32 bytes each: the first 64 bytes are the
  // public key, the last 32 the secret.
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 96];
  ULONG size = 0;
  // The exact size is required because the copies below read the blob to its end.
  if (cng.exportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof blob, &size, 0) != 0 ||
      size != sizeof blob) {
    return std::nullopt;
  }
  PrivateKey made;
  std::memcpy(made.publicKey.data(), blob + sizeof(BCRYPT_ECCKEY_BLOB), 64);
  std::memcpy(made.secret.data(), blob + sizeof(BCRYPT_ECCKEY_BLOB) + 64, 32);
  // Unlike a plain memset, this wipe of the secret's stack copy may not be optimized away.
  SecureZeroMemory(blob, sizeof blob);
  return made;
}

std::optional<SignatureBytes> SignData(const PrivateKey& privateKey, std::string_view data) {
  Cng cng;
  if (!cng.Load()) return std::nullopt;
  UCHAR digest[32];
  if (!Sha256(cng, data, digest)) return std::nullopt;
  const Provider ecdsa(cng, BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return std::nullopt;
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 96];
  // The 32 is the byte length of each number that follows, as in the layout GenerateSigningKey
  // exports.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, privateKey.publicKey.data(), 64);
  std::memcpy(blob + sizeof header + 64, privateKey.secret.data(), 32);
  Key key(cng);
  const NTSTATUS imported =
      cng.importKey(ecdsa.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, key.out(), blob, sizeof blob, 0);
  // Wiped before the result is tested, so the secret leaves the stack whether or not the import
  // succeeded.
  SecureZeroMemory(blob, sizeof blob);
  if (imported != 0) return std::nullopt;
  SignatureBytes signature{};
  ULONG size = 0;
  // CNG writes the signature as raw r and s, 32 bytes each, with no DER wrapping. ECDSA takes no
  // padding info, hence the null.
  if (cng.sign(key.get(), nullptr, digest, sizeof digest, signature.data(),
               static_cast<ULONG>(signature.size()), &size, 0) != 0 ||
      size != signature.size()) {
    return std::nullopt;
  }
  return signature;
}

SignatureCheck CheckSignature(const PublicKeyBytes& key, std::string_view data,
                              const SignatureBytes& signature) {
  // Failures up to the opened provider give kUnavailable, since they say nothing about the
  // signature; from the key import on, a failure counts as kInvalid.
  Cng cng;
  if (!cng.Load()) return SignatureCheck::kUnavailable;
  UCHAR digest[32];
  if (!Sha256(cng, data, digest)) return SignatureCheck::kUnavailable;

  const Provider ecdsa(cng, BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.get()) return SignatureCheck::kUnavailable;
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, key.data(), key.size());
  Key publicKey(cng);
  // A key that is no point of the curve is refused here: no signature of it is valid.
  if (cng.importKey(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, publicKey.out(), blob, sizeof blob,
                    0) != 0) {
    return SignatureCheck::kInvalid;
  }
  // The verify call takes a pointer to non-const bytes, so it gets a copy of the const signature.
  UCHAR rs[64];
  std::memcpy(rs, signature.data(), sizeof rs);
  const NTSTATUS status =
      cng.verify(publicKey.get(), nullptr, digest, sizeof digest, rs, sizeof rs, 0);
  return status == 0 ? SignatureCheck::kValid : SignatureCheck::kInvalid;
}

}  // namespace vyr::win
