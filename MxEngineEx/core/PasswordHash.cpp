// Argon2id through libsodium, with its interactive cost: a login waits a fraction of a second.
#include "MxEngineEx/core/PasswordHash.h"

#include <sodium.h>

#include "platform/base/Text.h"

namespace {

bool SodiumReady() {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure. The static runs it once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

constexpr std::wstring_view kPrefix = L"$argon2id$";

} // namespace

std::wstring HashPassword(std::wstring_view password) {
    if (password.empty() || !SodiumReady())
        return {};
    const std::string text = mx::WideToUtf8(password);
    char hash[crypto_pwhash_STRBYTES];
    // Each call draws a new salt, so two hashes of one password differ; compare through
    // VerifyPassword, not as texts.
    if (crypto_pwhash_str_alg(hash, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return mx::Utf8ToWide(hash);
}

bool IsPasswordHash(std::wstring_view text) {
    // The size limit includes the terminator, hence the strict comparison.
    return text.size() < crypto_pwhash_STRBYTES && text.substr(0, kPrefix.size()) == kPrefix;
}

bool VerifyPassword(std::wstring_view hash, std::wstring_view password) {
    if (!IsPasswordHash(hash) || !SodiumReady())
        return false;
    const std::string encoded = mx::WideToUtf8(hash);
    const std::string text = mx::WideToUtf8(password);
    // Salt and cost are read from the hash text, so hashes made with other limits still verify.
    return crypto_pwhash_str_verify(encoded.c_str(), text.data(), text.size()) == 0;
}
