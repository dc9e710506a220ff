// Database signatures with the system's own cryptography (CNG, bcrypt.dll),
// loaded when asked for: Windows XP has none, and a program there must say
// so rather than fail to start. The hosts check with it; vyrdb on Windows
// also makes keys and signs with it.
#pragma once

#include <optional>
#include <string_view>

#include "common/db_signature.h"

namespace vyr::win {

enum class SignatureCheck {
  kValid,
  kInvalid,      // the signature does not match these bytes and this key
  kUnavailable,  // this Windows cannot check it (no CNG, or it refused the key)
};

// SHA-256 of `data`, then ECDSA P-256 verification of `signature` with `key`.
SignatureCheck CheckSignature(const PublicKeyBytes& key, std::string_view data,
                              const SignatureBytes& signature);

// A new key pair; nullopt when this Windows cannot make one.
std::optional<PrivateKey> GenerateSigningKey();

// The signature of SHA-256 of `data`; nullopt when this Windows cannot make
// it (or the key is no key of the curve).
std::optional<SignatureBytes> SignData(const PrivateKey& key, std::string_view data);

}  // namespace vyr::win
