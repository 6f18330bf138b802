// The implementation of a statistics histogram handle: its two windows, the calling order of start and stop
// across them, and the operations that read both.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "charts/MxStatHist/CMxStatHist.h"
#include "charts/MxStatHist/CWndHistFrame.h"
#include "charts/MxStatHist/StatHistEngine.h"

namespace mx {
class Window;
}

// The engine calls for the moment: a test's scripted engine, the host's engine front, or none.
class EngineAccess {
public:
    EngineAccess(StatHistEngine* scripted, CMxEngine21* front) : scripted_(scripted) {
        if (scripted == nullptr && front != nullptr)
            front_.emplace(*front);
    }
    StatHistEngine* get() { return scripted_ != nullptr ? scripted_ : front_ ? &*front_ : nullptr; }
    StatHistEngine* operator->() { return get(); }
    explicit operator bool() { return get() != nullptr; }

private:
    StatHistEngine* scripted_;
    std::optional<FrontEngine> front_;
};

class CMxStatHistBase {
public:
    explicit CMxStatHistBase(CMxStatHist& handle);
    virtual ~CMxStatHistBase();
    CMxStatHistBase(const CMxStatHistBase&) = delete;
    CMxStatHistBase& operator=(const CMxStatHistBase&) = delete;

    EngineAccess Engine() {
        return {scriptedEngine, scriptedEngine != nullptr ? nullptr : owner.GetEngine()};
    }

    void CreateWindows(mx::Window* parent, int windowId, const char* name);
    void Start(bool clearH, bool markerColouring, double delay, double period);
    void StopFrames(int index, bool discard);
    void MarkBestItems();
    // Writes and ends key's file with a picture's PNG bytes, with no histogram lock held (HistSave says
    // why); nothing for no bytes. A picture counts as written whatever the host answers.
    void WriteImage(const std::vector<std::uint8_t>& bytes, const wchar_t* key);
    int GetPE(std::list<CMxStatHist::tagPE_LIST>& list, bool all);
    std::vector<CMxStatHist::tagPE> GetPulsmark(bool all, bool& noWindow);

    // Runs f(H, T) with the windows held in place (either may be null). Windows are made and replaced
    // only by CreateWindows, which waits for every f to end.
    template <class F> decltype(auto) WithFrames(F&& f) {
        std::shared_lock guard(framesLock);
        return f(h.get(), t.get());
    }
    // Runs f(H, T, other's H, other's T) with both handles' windows held; the two locks are taken together,
    // so that two calls between the same two handles in opposite directions cannot wait for each other.
    template <class F> decltype(auto) WithFramesOf(CMxStatHistBase& other, F&& f) {
        std::shared_lock mine(framesLock, std::defer_lock);
        std::shared_lock theirs(other.framesLock, std::defer_lock);
        std::lock(mine, theirs);
        return f(h.get(), t.get(), other.h.get(), other.t.get());
    }

    CMxStatHist& owner;
    std::atomic<int> id{0};
    // Serialises Start and Reset.
    std::mutex lock;
    bool drawingSuspended = false;
    std::shared_mutex framesLock;
    std::unique_ptr<CWndHistFrame> h;
    std::unique_ptr<CWndHistFrame> t;
    // Set by tests in place of the host's engine.
    StatHistEngine* scriptedEngine = nullptr;
};

// The implementation behind a handle, for the library and its tests.
CMxStatHistBase& StatHistBase(CMxStatHist& handle);
