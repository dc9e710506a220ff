// The text forms of a database's detached signature ({db}.sig) and of the
// public key that checks it. Platform-free: vyrdb writes them (natively,
// with OpenSSL), the hosts read them and check with the system's
// cryptography (CNG).
//
// The algorithm is ECDSA over NIST P-256 with SHA-256 of the whole database
// file: both OpenSSL and CNG (Windows Vista and later, and Wine) do it.
//
//   public key file               signature file
//   Vyr database public key 1     Vyr database signature 1
//   algorithm ECDSA-P256-SHA256   algorithm ECDSA-P256-SHA256
//   key X||Y (128 hex digits)     key X||Y of the key that signed
//                                 signature r||s (128 hex digits)
// The private key file, which only its author keeps, adds "secret d" (64
// hex digits) to the public key's lines, under the header "Vyr database
// private key 1". Lines end in LF or CR LF; nothing else may stand in the
// files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr {

inline constexpr std::string_view kSignatureAlgorithm = "ECDSA-P256-SHA256";
inline constexpr std::string_view kSignatureFileSuffix = ".sig";
// A key or signature file is a few hundred bytes: a larger one is no such file.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

using PublicKeyBytes = std::array<uint8_t, 64>;  // X and Y, big-endian, 32 bytes each
using SignatureBytes = std::array<uint8_t, 64>;  // r and s, big-endian, 32 bytes each
using SecretBytes = std::array<uint8_t, 32>;     // d, big-endian

struct PrivateKey {
  PublicKeyBytes publicKey{};
  SecretBytes secret{};
};

struct DatabaseSignature {
  PublicKeyBytes key{};  // the key that made it
  SignatureBytes signature{};
};

std::string FormatPublicKey(const PublicKeyBytes& key);
std::optional<PublicKeyBytes> ParsePublicKey(std::string_view text);

std::string FormatPrivateKey(const PrivateKey& key);
std::optional<PrivateKey> ParsePrivateKey(std::string_view text);

std::string FormatSignature(const DatabaseSignature& signature);
std::optional<DatabaseSignature> ParseSignature(std::string_view text);

// The key as the messages name it: its first 16 hexadecimal digits.
std::string KeyId(const PublicKeyBytes& key);

}  // namespace vyr
