// The per-thread count of each name lives in a process-wide map; only a thread's first taking of a name waits
// for the named mutex, in 500 ms rounds.
#include "MxEngineEx/core/CGlobalLock.h"

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ipc/NamedMutex.h"

namespace {

constexpr std::uint32_t kWaitRoundMs = 500;

std::mutex g_countsMutex;
std::map<std::pair<std::wstring, std::thread::id>, int> g_counts;

} // namespace

CGlobalLock::CGlobalLock(const wchar_t* name) : name_(name != nullptr ? name : L"") {
    {
        std::lock_guard lock(g_countsMutex);
        if (++g_counts[{name_, std::this_thread::get_id()}] > 1)
            return;
    }
    while (true) {
        mutex_ = std::make_unique<mx::NamedMutex>(name_);
        if (!mutex_->Valid())
            break;
        const mx::NamedMutex::WaitResult result = mutex_->Wait(kWaitRoundMs);
        if (result == mx::NamedMutex::WaitResult::Acquired)
            return;
        if (result == mx::NamedMutex::WaitResult::Failed)
            break;
        // Timed out: open the mutex afresh and wait another round.
    }
    mutex_.reset();
}

CGlobalLock::~CGlobalLock() {
    {
        std::lock_guard lock(g_countsMutex);
        auto found = g_counts.find({name_, std::this_thread::get_id()});
        if (found != g_counts.end() && --found->second <= 0)
            g_counts.erase(found);
    }
    Unlock();
}

bool CGlobalLock::Unlock() {
    if (!mutex_)
        return false;
    const bool released = mutex_->Release();
    mutex_.reset();
    return released;
}

bool CGlobalLock::Held() const {
    return mutex_ != nullptr;
}
