// Database signatures with Windows' own cryptography: what vyrdb on Windows
// makes, and what every host checks, agrees with OpenSSL's.
#include <gtest/gtest.h>

#include <string>

#include "common/win/cng_signature.h"

namespace vyr::win {
namespace {

// Made natively with OpenSSL (ECDSA P-256, SHA-256) for this text.
constexpr char kText[] = "Vyr database signature test vector\n";
constexpr char kOpenSslKey[] =
    "Vyr database public key 1\nalgorithm ECDSA-P256-SHA256\nkey "
    "9c2ecae8758bcd353612412c4c5e382daa22bc2a935ce02722364f943c7f24624b58cb22a121e808f9f8c4c9a3"
    "d3a8f1631097de6aae282a1249ff698095ca6f\n";
constexpr char kOpenSslSignature[] =
    "Vyr database signature 1\nalgorithm ECDSA-P256-SHA256\nkey "
    "9c2ecae8758bcd353612412c4c5e382daa22bc2a935ce02722364f943c7f24624b58cb22a121e808f9f8c4c9a3"
    "d3a8f1631097de6aae282a1249ff698095ca6f\nsignature "
    "3cac7c2b9f8247c5ac310c45e336ba54e8f2cbdb55e63aac955a98de301b368f5e8af1bf318da3311b8b5ab79b"
    "7d8a041d535b5b2479d389a96751be6b3deb5f\n";

TEST(CngSignature, ASignatureOfOpenSslIsCheckedAndAChangedByteIsNot) {
  const auto key = ParsePublicKey(kOpenSslKey);
  const auto signature = ParseSignature(kOpenSslSignature);
  ASSERT_TRUE(key && signature);
  EXPECT_EQ(signature->key, *key);
  EXPECT_EQ(CheckSignature(*key, kText, signature->signature), SignatureCheck::kValid);
  std::string changed = kText;
  changed[4] ^= 0x20;
  EXPECT_EQ(CheckSignature(*key, changed, signature->signature), SignatureCheck::kInvalid);
  SignatureBytes flipped = signature->signature;
  flipped[40] ^= 1;
  EXPECT_EQ(CheckSignature(*key, kText, flipped), SignatureCheck::kInvalid);
  // A key that is no point of the curve signs nothing.
  PublicKeyBytes offCurve = *key;
  offCurve[63] ^= 1;
  EXPECT_EQ(CheckSignature(offCurve, kText, signature->signature), SignatureCheck::kInvalid);
}

TEST(CngSignature, AKeyMadeHereSignsWhatOnlyItChecks) {
  const auto key = GenerateSigningKey();
  ASSERT_TRUE(key);
  const std::string data(100000, 'd');
  const auto signature = SignData(*key, data);
  ASSERT_TRUE(signature);
  EXPECT_EQ(CheckSignature(key->publicKey, data, *signature), SignatureCheck::kValid);
  const auto other = GenerateSigningKey();
  ASSERT_TRUE(other);
  EXPECT_NE(other->publicKey, key->publicKey);
  EXPECT_EQ(CheckSignature(other->publicKey, data, *signature), SignatureCheck::kInvalid);
  // The private key's text form reads back to the same key.
  EXPECT_EQ(ParsePrivateKey(FormatPrivateKey(*key))->secret, key->secret);
}

}  // namespace
}  // namespace vyr::win
