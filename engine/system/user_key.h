#pragma once

#include <string>

namespace vyr {

// The current user's key name under HKEY_USERS: the user SID of the process
// token ("S-1-5-21-..."), or, where the token gives none, the old guess of
// UserKeyByName. Empty when neither finds one.
std::string FindUserKeyName();

namespace user_key {

// The user SID of this process's token in its text form, or the empty text
// when the token cannot be read.
std::string TokenUserSid();

// `tokenSid` when it is not empty, else UserKeyByName(): the one place that
// decides between the two.
std::string Choose(const std::string& tokenSid);

// The first subkey of HKEY_USERS whose name is longer than 25 characters,
// begins with "S-" and is not a "_Classes" twin, or the empty text. Only a
// guess: it misses a short SID (Wine's S-1-5-21-0-0-0-1000) and, with two
// users signed in, may name the other user's hive.
std::string UserKeyByName();

}  // namespace user_key
}  // namespace vyr
