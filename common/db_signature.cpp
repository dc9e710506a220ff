/*
 * Writes and reads the small text files that hold a public key, a private key or a signature. The
 * three parsers take the same path: Lines enforces the exact line count, the header and algorithm
 * must match whole, Field takes the value off each named line, and FromHex turns it into bytes. A
 * failure at any step gives nullopt, and the lines must stand in the order the Format functions
 * write them. Only the form is examined: no signature is verified, and a secret is not compared
 * with its public key.
 */
#include "common/db_signature.h"

#include <vector>

#include "common/text.h"

namespace vyr {

namespace {

constexpr std::string_view kKeyHeader = "Vyr database public key 1";
constexpr std::string_view kPrivateHeader = "Vyr database private key 1";
constexpr std::string_view kSignatureHeader = "Vyr database signature 1";
constexpr char kDigits[] = "0123456789abcdef";

template <std::size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  std::string text;
  for (const uint8_t b : bytes) {
    // The high half goes first: 0xA7 becomes "a7".
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text must have exactly two digits per byte, so the default N wants 128. Upper-case digits
// are taken too, though Hex writes lower case; "A7" gives 10 * 16 + 7 = 167.
template <std::size_t N = 64>
std::optional<std::array<uint8_t, N>> FromHex(std::string_view text) {
  std::array<uint8_t, N> bytes{};
  if (text.size() != bytes.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return bytes;
}

// The lines of a file that must hold exactly `count` of them (a last line
// end is optional).
std::optional<std::vector<std::string_view>> Lines(std::string_view text, std::size_t count) {
  if (text.size() > kMaxSignatureFileBytes) return std::nullopt;
  std::vector<std::string_view> lines = SplitLines(text);
  // Drops one empty piece after the last line: with a count of 3, four pieces pass when the fourth
  // is empty, and five do not.
  if (lines.size() == count + 1 && lines.back().empty()) lines.pop_back();
  if (lines.size() != count) return std::nullopt;
  return lines;
}

// The value of a "name value" line.
std::optional<std::string_view> Field(std::string_view line, std::string_view name) {
  // The size test comes first so that line[name.size()] exists. For "key", the line "key 12" gives
  // "12" and "keys 12" gives nothing; "key " gives an empty value, which FromHex then refuses by
  // its length.
  if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(name.size() + 1);
}

}  // namespace

std::string FormatPublicKey(const PublicKeyBytes& key) {
  return std::string(kKeyHeader) + "\nalgorithm " + std::string(kSignatureAlgorithm) + "\nkey " +
         Hex(key) + "\n";
}

std::optional<PublicKeyBytes> ParsePublicKey(std::string_view text) {
  const auto lines = Lines(text, 3);
  if (!lines || (*lines)[0] != kKeyHeader) return std::nullopt;
  // A missing field is nullopt, which equals no string, so this one comparison refuses both a
  // missing and a different algorithm.
  if (Field((*lines)[1], "algorithm") != kSignatureAlgorithm) return std::nullopt;
  const auto key = Field((*lines)[2], "key");
  return key ? FromHex(*key) : std::nullopt;
}

std::string FormatPrivateKey(const PrivateKey& key) {
  return std::string(kPrivateHeader) + "\nalgorithm " + std::string(kSignatureAlgorithm) +
         "\nkey " + Hex(key.publicKey) + "\nsecret " + Hex(key.secret) + "\n";
}

std::optional<PrivateKey> ParsePrivateKey(std::string_view text) {
  const auto lines = Lines(text, 4);
  if (!lines || (*lines)[0] != kPrivateHeader) return std::nullopt;
  if (Field((*lines)[1], "algorithm") != kSignatureAlgorithm) return std::nullopt;
  const auto key = Field((*lines)[2], "key");
  const auto secret = Field((*lines)[3], "secret");
  if (!key || !secret) return std::nullopt;
  const auto keyBytes = FromHex(*key);
  // The secret is half as long as a key, 64 digits, so the size must be given here.
  const auto secretBytes = FromHex<32>(*secret);
  if (!keyBytes || !secretBytes) return std::nullopt;
  return PrivateKey{*keyBytes, *secretBytes};
}

std::string FormatSignature(const DatabaseSignature& s) {
  return std::string(kSignatureHeader) + "\nalgorithm " + std::string(kSignatureAlgorithm) +
         "\nkey " + Hex(s.key) + "\nsignature " + Hex(s.signature) + "\n";
}

std::optional<DatabaseSignature> ParseSignature(std::string_view text) {
  const auto lines = Lines(text, 4);
  if (!lines || (*lines)[0] != kSignatureHeader) return std::nullopt;
  if (Field((*lines)[1], "algorithm") != kSignatureAlgorithm) return std::nullopt;
  const auto key = Field((*lines)[2], "key");
  const auto signature = Field((*lines)[3], "signature");
  if (!key || !signature) return std::nullopt;
  const auto keyBytes = FromHex(*key);
  const auto signatureBytes = FromHex(*signature);
  if (!keyBytes || !signatureBytes) return std::nullopt;
  return DatabaseSignature{*keyBytes, *signatureBytes};
}

std::string KeyId(const PublicKeyBytes& key) {
  // Sixteen digits are the first 8 bytes of the key, so different keys may share an id.
  return Hex(key).substr(0, 16);
}

}  // namespace vyr
