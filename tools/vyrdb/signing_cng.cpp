/*
 * Implements the signing interface by passing each call to the Windows CNG wrapper and translating
 * its check result.
 */
#include "common/win/cng_signature.h"
#include "tools/vyrdb/signing.h"

namespace vyr::tools {

std::string_view SigningLibrary() {
  return "CNG";
}

std::optional<PrivateKey> MakeSigningKey() {
  return win::GenerateSigningKey();
}

std::optional<SignatureBytes> SignBytes(const PrivateKey& key, std::string_view data) {
  return win::SignData(key, data);
}

Check CheckBytes(const PublicKeyBytes& key, std::string_view data,
                 const SignatureBytes& signature) {
  switch (win::CheckSignature(key, data, signature)) {
    case win::SignatureCheck::kValid:
      return Check::kValid;
    case win::SignatureCheck::kInvalid:
      return Check::kInvalid;
    case win::SignatureCheck::kUnavailable:
      // Unavailable is returned after the switch, so a result that is neither valid nor invalid
      // also ends as unavailable.
      break;
  }
  return Check::kUnavailable;
}

}  // namespace vyr::tools
