// Making keys, signing and checking databases for vyrdb: with OpenSSL in the
// Linux build, with the system's CNG in the Windows build (the same
// algorithm and key files either way, common/db_signature.h).
#pragma once

#include <optional>
#include <string_view>

#include "common/db_signature.h"

namespace vyr::tools {

// The library that does it, for messages: "OpenSSL" or "CNG".
std::string_view SigningLibrary();

// nullopt when the library cannot (CNG before Windows Vista).
std::optional<PrivateKey> MakeSigningKey();
std::optional<SignatureBytes> SignBytes(const PrivateKey& key, std::string_view data);

enum class Check { kValid, kInvalid, kUnavailable };
Check CheckBytes(const PublicKeyBytes& key, std::string_view data, const SignatureBytes& signature);

}  // namespace vyr::tools
