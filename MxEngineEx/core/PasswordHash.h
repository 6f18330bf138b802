// Passwords as the framework keeps them: a salted Argon2id hash in libsodium's text form, never the
// password itself nor a plain digest of it.
#pragma once

#include <string>
#include <string_view>

// The hash text of a password; empty for the empty password (no password set) and when hashing fails.
std::wstring HashPassword(std::wstring_view password);
// Whether text is a hash in the protected form (anything else stored under a password's name is refused).
bool IsPasswordHash(std::wstring_view text);
// Whether password is the one hashed into hash; never for a hash that is not in the protected form.
bool VerifyPassword(std::wstring_view hash, std::wstring_view password);
