// The passwords' hashes and entries. Hashing takes a fraction of a second, so it runs outside the lock.
#include "MxEngineEx/core/CMxExPasswords.h"

#include "MxEngineEx/core/PasswordHash.h"
#include "platform/base/EventLog.h"

// Keeps a hash, an entered flag and a verdict for each password kind. Set and LoadStoredHash
// replace the hash and reset the verdict; Enter works the verdict out, and the Is methods only
// read the state under the mutex.
bool CMxExPasswords::IsSet(Kind kind) {
    std::lock_guard lock(mutex_);
    return !states_[kind].hash.empty();
}

bool CMxExPasswords::IsEntered(Kind kind) {
    std::lock_guard lock(mutex_);
    return states_[kind].entered;
}

bool CMxExPasswords::IsOk(Kind kind) {
    std::lock_guard lock(mutex_);
    return states_[kind].ok;
}

bool CMxExPasswords::Set(Kind kind, std::wstring_view password) {
    const std::wstring hash = HashPassword(password);
    // An empty hash for a non-empty password means hashing failed; returning here leaves the old
    // state untouched.
    if (hash.empty() && !password.empty()) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                        "a password could not be hashed; it is not changed");
        return false;
    }
    std::lock_guard lock(mutex_);
    State& state = states_[kind];
    state.hash = hash;
    // With a password set, the verdict is false until Enter runs again, even if the earlier entry
    // would match.
    state.ok = hash.empty() && !state.entered;
    return true;
}

void CMxExPasswords::Enter(Kind kind, std::wstring_view password) {
    std::wstring hash;
    {
        std::lock_guard lock(mutex_);
        hash = states_[kind].hash;
    }
    // With no password set, only an empty entry passes. The check uses a copy of the hash, so the
    // mutex is free meanwhile.
    const bool ok = hash.empty() ? password.empty() : VerifyPassword(hash, password);
    std::lock_guard lock(mutex_);
    State& state = states_[kind];
    state.entered = !password.empty();
    // A password set meanwhile has not been checked.
    state.ok = state.hash == hash && ok;
}

std::wstring CMxExPasswords::StoredHash(Kind kind) {
    std::lock_guard lock(mutex_);
    return states_[kind].hash;
}

void CMxExPasswords::LoadStoredHash(Kind kind, std::wstring text) {
    if (!text.empty() && !IsPasswordHash(text))
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        std::string("the stored ") + (kind == Start ? "start" : "lock") +
                            " password is not a password hash and is refused; set the password again");
    std::lock_guard lock(mutex_);
    State& state = states_[kind];
    // Loading the same hash again keeps the verdict, so an accepted entry stays accepted.
    if (state.hash == text)
        return;
    state.hash = std::move(text);
    state.ok = state.hash.empty() && !state.entered;
}
