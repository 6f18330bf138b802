// The hub's two passwords: the start password and the screen lock password, each kept as a salted hash (the
// settings "pwd1" and "pwdLock"), with the verdict on the password last entered against it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

class CMxExPasswords {
public:
    enum Kind { Start, Lock };

    // A password is set (an empty one means none).
    bool IsSet(Kind kind);
    // A password has been entered (the empty entry counts as none).
    bool IsEntered(Kind kind);
    // The entry matches: the entered password is the one set, or none is set and none was entered.
    bool IsOk(Kind kind);

    // Sets the password (the empty one clears it); an entry made before must be made again. False (the old
    // password kept) when it could not be hashed.
    bool Set(Kind kind, std::wstring_view password);
    // Checks an entered password against the one set.
    void Enter(Kind kind, std::wstring_view password);

    // The hash as the settings keep it, empty when none is set.
    std::wstring StoredHash(Kind kind);
    // Takes the hash the settings hold. A text that is not a hash (a plain password or an old digest) still
    // counts as a password set, but no entry ever matches it, until a new password is set; it is logged.
    void LoadStoredHash(Kind kind, std::wstring text);

    // Seconds of the screen lock's time-out (setting "pwdLockTimeout", framework variable 10166).
    std::atomic<int> lockTimeout{0};

private:
    struct State {
        std::wstring hash;
        bool entered = false;
        bool ok = true;
    };
    std::mutex mutex_; // every reader and writer of the states takes it
    State states_[2];
};
