/*
 * Owns the two histogram windows behind the handle and runs a measurement through them, from
 * making the windows to starting capture, storing the blocks at a stop and reading the records
 * back. Windows are reached through WithFrames, and their contents are guarded by a dataLock in
 * each window. Start clears old data and begins capture in both windows; StopFrames saves H, then
 * T, marks one item per T block and then hands the result values to the engine. Files and engine
 * variables are written only after the windows have been let go, because the host and the engine's
 * listeners take locks of their own.
 */
#include "charts/MxStatHist/CMxStatHistBase.h"

#include <cstdlib>

#include "MxEngine/include/MxEngineVars.h"
#include "platform/window/WindowTypes.h"

namespace {

// T's window length at a start.
constexpr double kTimeWindowSeconds = 10.0;

} // namespace

// A friend of the handle, so that code holding only a CMxStatHist can reach its private
// implementation.
CMxStatHistBase& StatHistBase(CMxStatHist& handle) {
    return *handle.impl_;
}

CMxStatHistBase::CMxStatHistBase(CMxStatHist& handle) : owner(handle) {}

CMxStatHistBase::~CMxStatHistBase() = default;

void CMxStatHistBase::CreateWindows(mx::Window* parent, int windowId, const char*) {
    // Held for the whole exchange, so that no other holder of this lock sees a window half
    // replaced. Start lets its WithFrames call end before it comes here.
    std::unique_lock guard(framesLock);
    id.store(windowId);
    for (std::unique_ptr<CWndHistFrame>* frame : {&h, &t}) {
        // The system window is destroyed before its object is deleted; a frame without a handle
        // has nothing to destroy.
        if (*frame && (*frame)->Handle() != nullptr)
            (*frame)->Destroy();
        frame->reset();
    }
    constexpr mx::DWORD kStyle = mx::WS_CHILD | mx::WS_CLIPSIBLINGS | mx::WS_CLIPCHILDREN;
    // Windows start without a size; the host places them when it shows them.
    const auto make = [&](int offset) {
        auto frame = std::make_unique<CWndHistFrame>(*this);
        frame->closeAllowed = false;
        // A window that cannot be created is dropped at once, so h or t may be null afterwards and
        // users of WithFrames have to test both. With windowId 100, H gets id 101 and T gets 102.
        if (!frame->Create(parent, {0, 0, 0, 0}, kStyle, windowId + offset))
            frame.reset();
        return frame;
    };
    h = make(1);
    if (h) {
        h->drawingSuspended = drawingSuspended;
        h->windowLength = -1.0;
        h->vectorXByMean = false;
    }
    t = make(2);
    if (t) {
        t->drawingSuspended = drawingSuspended;
        t->vectorMode = true;
        // Only a length of zero is replaced, so a nonzero value that the frame was constructed
        // with stays until Start sets it.
        if (t->windowLength == 0.0)
            t->windowLength = kTimeWindowSeconds;
        t->vectorXByMean = true;
        t->SetWindowText(L"PE");
    }
}

void CMxStatHistBase::Start(bool clearH, bool markerColouring, double delay, double period) {
    WithFrames([&](CWndHistFrame* hFrame, CWndHistFrame* tFrame) {
        // H keeps its blocks unless clearH asks otherwise, so it can collect panels over several
        // measurements; T begins empty at each start.
        if (clearH && hFrame != nullptr) {
            std::lock_guard data(hFrame->dataLock);
            hFrame->blocks.clear();
            hFrame->results.clear();
        }
        if (tFrame != nullptr) {
            std::lock_guard data(tFrame->dataLock);
            tFrame->blocks.clear();
            tFrame->results.clear();
            tFrame->windowLength = kTimeWindowSeconds;
            tFrame->markerColouring = markerColouring;
        }
    });
    // Taken after the clearing and held to the end, so that a Reset cannot come between making the
    // windows and starting their capture.
    std::lock_guard guard(lock);
    if (WithFrames([](CWndHistFrame*, CWndHistFrame* tFrame) { return tFrame == nullptr; }))
        CreateWindows(nullptr, id.load(), "*");
    EngineAccess engine = Engine();
    // Without an engine the old data is already cleared and the windows exist, but no capture
    // begins.
    if (!engine)
        return;
    const int variable = engine->GetI1(MX_MODE_B) != 0 ? MX_VAR_HIST_N_B0 : MX_VAR_HIST_N_A0;
    WithFrames([&](CWndHistFrame* hFrame, CWndHistFrame* tFrame) {
        // The histogram and its twin (140 or 141); T's second row never captures.
        if (hFrame != nullptr)
            hFrame->StartCapture({variable, variable + 13}, period, 2, delay);
        if (tFrame != nullptr)
            tFrame->StartCapture({variable, 0}, period, 6, delay);
    });
}

void CMxStatHistBase::StopFrames(int index, bool discard) {
    // H's save and its file, then T's; each file once the windows are let go (HistSave says why).
    const auto save = [&](bool timeWindow) {
        // The block, key and values are carried out in saved, so nothing below needs the window
        // any more. A missing window gives an empty HistSave with no values.
        const HistSave saved = WithFrames([&](CWndHistFrame* hFrame, CWndHistFrame* tFrame) {
            CWndHistFrame* frame = timeWindow ? tFrame : hFrame;
            return frame != nullptr ? frame->SaveHistFile(index, discard) : HistSave{};
        });
        CWndHistFrame::WriteHistXml(owner, saved.block, saved.key);
        return saved.vars;
    };
    const std::optional<HistResultVars> hVars = save(false);
    const std::optional<HistResultVars> tVars = save(true);
    // Has to follow both saves, as it measures T's items against the first block in H.
    MarkBestItems();
    // Outside the windows' locks: every histogram (this one too) and the measurement take their own locks
    // when the engine announces these variables, and a clone holds two histograms' locks at once.
    EngineAccess engine = Engine();
    if (!engine)
        return;
    // Both windows write the same two variables, H first, so T's values are the ones that remain
    // when both have a result.
    for (const std::optional<HistResultVars>& vars : {hVars, tVars}) {
        if (!vars)
            continue;
        engine->PutF1(MX_VAR_STAT_RES_P26, vars->p26);
        engine->PutF1(MX_VAR_STAT_RES_P27, vars->p27);
    }
}

// Selects in each T block the item closest in time to the first item of H's first block, or to
// time 0 when H has none. H's lock is released before T's is taken, so the two are not held
// together.
void CMxStatHistBase::MarkBestItems() {
    WithFrames([](CWndHistFrame* hFrame, CWndHistFrame* tFrame) {
        double reference = 0.0;
        if (hFrame != nullptr) {
            std::lock_guard data(hFrame->dataLock);
            if (!hFrame->blocks.empty() && !hFrame->blocks.front().empty())
                reference = hFrame->blocks.front().front().t0;
        }
        if (tFrame == nullptr)
            return;
        std::lock_guard data(tFrame->dataLock);
        for (HistBlock& block : tFrame->blocks) {
            if (block.empty())
                continue;
            // Only even positions compete, and position 0 wins when no other qualifies. Ties keep
            // the earlier item: with reference 12.0 and t0 of 10.0, 11.5 and 12.5 at positions 0,
            // 2 and 4, the distances are 2.0, 0.5 and 0.5, and position 2 is selected.
            std::size_t best = 0;
            for (std::size_t k = 0; k < block.size(); k += 2) {
                const tagHIST_ITEM& item = block[k];
                if (item.mFPS > 0.0f && item.M >= 0.0f &&
                    std::abs(item.t0 - reference) < std::abs(block[best].t0 - reference))
                    best = k;
            }
            block[best].selected = true;
        }
    });
}

void CMxStatHistBase::WriteImage(const std::vector<std::uint8_t>& bytes, const wchar_t* key) {
    // Empty bytes mean that no picture was made, and the host's output for this key is then left
    // untouched.
    if (bytes.empty())
        return;
    // Each picture ends its file: appended pictures would not be one picture.
    owner.WriteFile(key, bytes.data(), static_cast<unsigned>(bytes.size()), true, true);
}

int CMxStatHistBase::GetPE(std::list<CMxStatHist::tagPE_LIST>& list, bool all) {
    return WithFrames([&](CWndHistFrame*, CWndHistFrame* tFrame) {
        if (tFrame == nullptr)
            return 0;
        // BuildPEList walks T's data, so the lock is held by the caller for the whole walk;
        // BuildPEItems below is called the same way.
        std::lock_guard data(tFrame->dataLock);
        return tFrame->BuildPEList(list, all);
    });
}

std::vector<CMxStatHist::tagPE> CMxStatHistBase::GetPulsmark(bool all, bool& noWindow) {
    std::vector<CMxStatHist::tagPE> records;
    noWindow = false;
    // The colour groups are joined in list order and their colours dropped: groups of 3 and 2
    // records give 5. noWindow stays false on this path, even when T is missing.
    if (all) {
        std::list<CMxStatHist::tagPE_LIST> lists;
        GetPE(lists, true);
        for (const CMxStatHist::tagPE_LIST& element : lists)
            records.insert(records.end(), element.records.begin(), element.records.end());
        return records;
    }
    return WithFrames([&](CWndHistFrame*, CWndHistFrame* tFrame) {
        if (tFrame == nullptr) {
            noWindow = true;
            return records;
        }
        std::lock_guard data(tFrame->dataLock);
        return tFrame->BuildPEItems();
    });
}
