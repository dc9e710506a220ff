#pragma once

#include <string>

namespace vyr {

// The current user's key name under HKEY_USERS (an "S-..." name of more than
// 25 characters that is not a "_Classes" twin), or the empty text.
std::string FindUserKeyName();

}  // namespace vyr
