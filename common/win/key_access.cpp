#include "common/win/key_access.h"

#include <string>

#include "common/win/registry.h"
#include "common/win/view_access.h"

namespace vyr {
namespace {

// The key's DACL as a self-relative descriptor; empty when it cannot be read.
std::vector<BYTE> ReadDacl(HKEY key) {
  DWORD size = 0;
  // Without a buffer the call reports ERROR_INSUFFICIENT_BUFFER and the size needed, which starts
  // the loop; another error skips it and leaves the result empty.
  LONG rc = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> descriptor;
  // The list can change between the calls; a few rounds settle it.
  for (int round = 0; round < 4 && rc == ERROR_INSUFFICIENT_BUFFER && size > 0; ++round) {
    descriptor.resize(size);
    rc = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
  }
  if (rc != ERROR_SUCCESS) descriptor.clear();
  return descriptor;
}

}  // namespace

bool NamesSubkey(std::string_view keyPath) {
  return keyPath.find_first_not_of('\\') != std::string_view::npos;
}

bool GrantKeyFullAccess(HKEY root, std::string_view keyPath, Wow64View view,
                        std::vector<BYTE>& previous) {
  previous.clear();
  if (!NamesSubkey(keyPath)) return false;
  const win::UniqueKey key =
      win::OpenKey(root, keyPath, WRITE_DAC | READ_CONTROL | win::ViewAccess(view, root, keyPath));
  if (!key) return false;
  std::vector<BYTE> saved = ReadDacl(key.get());

  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID rawSid = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0,
                                &rawSid)) {
    return false;
  }
  const win::UniqueSid interactive(rawSid);
  if (saved.empty()) return true;

  // List header plus one allowed entry, whose last DWORD the identifier overlays.
  const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) -
                                           sizeof(DWORD) + GetLengthSid(interactive.get()));
  std::vector<DWORD> aclBuffer((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));  // DWORD-aligned
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  SECURITY_DESCRIPTOR descriptor{};
  const bool replaced =
      InitializeAcl(acl, aclSize, ACL_REVISION) &&
      AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, interactive.get()) &&
      InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
      RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
  if (replaced) previous = std::move(saved);
  return true;
}

bool PutBackKeyAccess(HKEY root, std::string_view keyPath, Wow64View view,
                      const std::vector<BYTE>& previous) {
  if (previous.empty() || !NamesSubkey(keyPath)) return false;
  const win::UniqueKey key =
      win::OpenKey(root, keyPath, WRITE_DAC | win::ViewAccess(view, root, keyPath));
  if (!key) return false;
  std::vector<BYTE> descriptor = previous;  // the call takes a writable pointer
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data()) ==
         ERROR_SUCCESS;
}

ScopedKeyFullAccess::ScopedKeyFullAccess(HKEY root, std::string_view keyPath, Wow64View view)
    : root_(root), keyPath_(keyPath), view_(view) {
  // The result is not needed: previous_ stays empty unless the list was replaced, and the
  // destructor then changes nothing.
  GrantKeyFullAccess(root_, keyPath_, view_, previous_);
}

ScopedKeyFullAccess::~ScopedKeyFullAccess() {
  PutBackKeyAccess(root_, keyPath_, view_, previous_);
}

}  // namespace vyr
