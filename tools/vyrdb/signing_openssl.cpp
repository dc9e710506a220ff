/*
 * Implements the signing interface with OpenSSL: ECDSA over P-256 with SHA-256. Keys are kept
 * outside as raw bytes, so signing and checking first rebuild an EVP key from them. Signatures are
 * kept as r and s of 32 bytes each, while the EVP calls use DER, so signing converts from DER and
 * checking converts to it. Smart pointers own the OpenSSL objects, which lets the functions return
 * early on failure.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "tools/vyrdb/signing.h"

namespace vyr::tools {

namespace {

// The free function is a template argument, so the smart pointers need not store a function
// pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
// OPENSSL_free is a macro and cannot be a template argument, hence a deleter of its own.
struct OpenSslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The uncompressed point 04 || X || Y that OpenSSL takes and gives.
std::array<uint8_t, 65> Point(const PublicKeyBytes& key) {
  std::array<uint8_t, 65> point{};
  point[0] = 0x04;
  // X and Y take 32 bytes each, which fill bytes 1 to 64 after the marker byte.
  std::copy(key.begin(), key.end(), point.begin() + 1);
  return point;
}

// An EVP key of the public point, and of the secret when given.
Pkey KeyOf(const PublicKeyBytes& publicKey, const SecretBytes* secret) {
  // Returns null on any failure. The builder keeps references to `point` and `d` until
  // OSSL_PARAM_BLD_to_param runs, so both must live at least that long.
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  const std::array<uint8_t, 65> point = Point(publicKey);
  // Stays null without a secret, which skips the private parameter below and makes a public key
  // only. BN_clear_free wipes the number when it is released.
  Bignum d(secret ? BN_bin2bn(secret->data(), static_cast<int>(secret->size()), nullptr) : nullptr);
  if (secret && !d) return nullptr;
  // "prime256v1" is OpenSSL's name for the curve also called P-256.
  if (!OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                       0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()) ||
      (d && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &made, secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return nullptr;
  }
  Pkey key(made);
  // A point off the curve is no key: OpenSSL checks it here.
  PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

}  // namespace

std::string_view SigningLibrary() {
  return "OpenSSL";
}

std::optional<PrivateKey> MakeSigningKey() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::nullopt;
  std::array<uint8_t, 65> point{};
  std::size_t pointSize = 0;
  BIGNUM* raw = nullptr;
  // The size and the leading 0x04 confirm the uncompressed form; a compressed point would be
  // shorter and hold no Y to copy.
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                      point.size(), &pointSize) != 1 ||
      pointSize != point.size() || point[0] != 0x04 ||
      EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) {
    return std::nullopt;
  }
  // OpenSSL allocated this number because `raw` was null; it is owned here from now on and wiped
  // on release.
  const Bignum d(raw);
  PrivateKey made;
  std::copy(point.begin() + 1, point.end(), made.publicKey.begin());
  // Pads on the left with zeros, so a secret with small leading bytes still fills the whole array.
  // A plain BN_bn2bin would write fewer bytes and shift the value.
  if (BN_bn2binpad(d.get(), made.secret.data(), static_cast<int>(made.secret.size())) < 0) {
    return std::nullopt;
  }
  return made;
}

std::optional<SignatureBytes> SignBytes(const PrivateKey& privateKey, std::string_view data) {
  const Pkey key = KeyOf(privateKey.publicKey, &privateKey.secret);
  DigestContext digest(EVP_MD_CTX_new());
  if (!key || !digest ||
      EVP_DigestSignInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr, key.get(),
                            nullptr) != 1) {
    return std::nullopt;
  }
  std::size_t size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // With a null buffer this call only gives the largest possible size. The second call sets `size`
  // to the real length, which can be smaller, so the parse below uses `size` and not `der.size()`.
  if (EVP_DigestSign(digest.get(), nullptr, &size, bytes, data.size()) != 1) return std::nullopt;
  std::vector<unsigned char> der(size);
  if (EVP_DigestSign(digest.get(), der.data(), &size, bytes, data.size()) != 1) {
    return std::nullopt;
  }
  // DER to the r || s that CNG reads.
  const unsigned char* at = der.data();
  const EcdsaSig parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(size)));
  if (!parsed) return std::nullopt;
  SignatureBytes signature{};
  // Each number is padded to 32 bytes so that s starts at byte 32 whatever the length of r: an r
  // of 31 bytes gets one zero byte in front.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), signature.data(), 32) < 0 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), signature.data() + 32, 32) < 0) {
    return std::nullopt;
  }
  return signature;
}

Check CheckBytes(const PublicKeyBytes& publicKey, std::string_view data,
                 const SignatureBytes& signature) {
  const Pkey key = KeyOf(publicKey, nullptr);
  // KeyOf gives no key for a point off the curve, and no signature can be valid under such a key.
  if (!key) return Check::kInvalid;
  EcdsaSig parsed(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 takes over r and s, and they must not be freed here again. On
  // failure they still belong to this function; BN_free accepts null.
  if (!parsed || !r || !s || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return Check::kUnavailable;
  }
  unsigned char* der = nullptr;
  // A null `der` makes OpenSSL allocate the buffer, which `owned` then frees.
  const int size = i2d_ECDSA_SIG(parsed.get(), &der);
  if (size <= 0) return Check::kUnavailable;
  const std::unique_ptr<unsigned char, OpenSslFree> owned(der);
  DigestContext digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestVerifyInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr,
                                         key.get(), nullptr) != 1) {
    return Check::kUnavailable;
  }
  const int result =
      EVP_DigestVerify(digest.get(), der, static_cast<std::size_t>(size),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Only 1 means a match; 0 and the negative error results both count as invalid.
  return result == 1 ? Check::kValid : Check::kInvalid;
}

}  // namespace vyr::tools
