// A lock shared by every process of the user that one thread may take several times: the first taking of a
// name on a thread holds the named mutex, the further ones only count.
#pragma once

#include <memory>
#include <string>

namespace mx {
class NamedMutex;
}

class CGlobalLock {
public:
    // Takes the lock, waiting for as long as another holder keeps it. When the named mutex cannot be made at
    // all (the lock folder is unusable) the caller goes on without it rather than wait for ever.
    explicit CGlobalLock(const wchar_t* name);
    // Gives the lock back when this object still holds it, then lowers the thread's count.
    virtual ~CGlobalLock();
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;

    // Gives the named mutex back early; the thread's count is not touched. False when nothing was held.
    virtual bool Unlock();
    bool Held() const;

private:
    std::unique_ptr<mx::NamedMutex> mutex_;
    std::wstring name_;
};
