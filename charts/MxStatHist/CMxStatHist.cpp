// The statistics histogram handle: its host interface's defaults and the operations, which pass to the
// implementation and its two windows.
#include "charts/MxStatHist/CMxStatHist.h"

#include <cstdlib>
#include <cstring>

#include "charts/MxStatHist/CMxStatHistBase.h"
#include "platform/window/Window.h"

// The implementation keeps a reference to this handle and reaches the host's overrides through it,
// so the handle must stay at one address for its whole life. The windows come later, from Create
// or from the first Start.
CMxStatHist::CMxStatHist() : impl_(std::make_unique<CMxStatHistBase>(*this)) {}

// Defined here because the header only declares CMxStatHistBase, and unique_ptr needs the complete
// type to delete it.
CMxStatHist::~CMxStatHist() = default;

// ---- host interface defaults ----

double CMxStatHist::GetTimer() {
    // A host that captures has to override this: with a constant 0 the snapshots would all carry
    // the same time.
    return 0.0;
}

void CMxStatHist::CloseFile(const wchar_t*) {}

bool CMxStatHist::WriteFile(const wchar_t*, const void*, unsigned, bool, bool) {
    return false;
}

unsigned CMxStatHist::ReadFile(const wchar_t*, void*, unsigned, bool) {
    return 0;
}

void CMxStatHist::OnRClick(int, mx::POINT*) {}

bool CMxStatHist::GetLang(const wchar_t*, wchar_t*, int) {
    return false;
}

int CMxStatHist::MsgID() {
    return 1125; // WM_USER + 101
}

int CMxStatHist::GetI1(int, int) {
    return 0;
}

float CMxStatHist::GetF1(int, int) {
    return 0.0f;
}

// Both pictures are made in memory while the windows are held and written only after WithFrames
// has returned, because the host may raise events under its own output lock. A missing window
// leaves its vector empty, and WriteImage skips that one. The answer rests on whether a picture
// was made, not on what WriteFile returned.
bool CMxStatHist::SaveAsImage(unsigned index) {
    std::vector<std::uint8_t> timeImage;
    std::vector<std::uint8_t> histogramImage;
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        if (t != nullptr)
            timeImage = t->BlockImagePng(index);
        if (h != nullptr)
            histogramImage = h->BlockImagePng(index);
    });
    impl_->WriteImage(timeImage, L"HIST_IMG_T");
    impl_->WriteImage(histogramImage, L"HIST_IMG_H");
    return !timeImage.empty() || !histogramImage.empty();
}

int CMxStatHist::Clone(CMxStatHist& source, int mode, double x, double y) {
    CMxStatHistBase& from = *source.impl_;
    // Cloning onto itself takes its own path: WithFramesOf holds the locks of two histograms at
    // once, and here both would be the same one. Each window is then its own source, so the call
    // trims the data in place.
    if (&from == impl_.get()) {
        return impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
            return (h != nullptr ? h->Clone(*h, mode, x, y) : 0) +
                   (t != nullptr ? t->Clone(*t, mode, x, y) : 0);
        });
    }
    return impl_->WithFramesOf(
        from, [&](CWndHistFrame* h, CWndHistFrame* t, CWndHistFrame* sourceH, CWndHistFrame* sourceT) {
            // A window missing on either side adds nothing, so the sum covers complete pairs only.
            // With 3 blocks in H and 2 in T afterwards the answer is 5.
            int count = 0;
            if (h != nullptr && sourceH != nullptr)
                count += h->Clone(*sourceH, mode, x, y);
            if (t != nullptr && sourceT != nullptr)
                count += t->Clone(*sourceT, mode, x, y);
            return count;
        });
}

void CMxStatHist::Reset() {
    // This lock is taken before the windows are entered, the same nesting as in Start. Code that
    // needs both must keep that order, or two threads could wait for each other.
    std::lock_guard guard(impl_->lock);
    impl_->WithFrames([](CWndHistFrame* h, CWndHistFrame* t) {
        for (CWndHistFrame* frame : {h, t})
            if (frame != nullptr)
                frame->ResetData();
    });
}

// ---- operations ----

bool CMxStatHist::Create(mx::HWND parent, int id, bool drawingSuspended, const char* name) {
    // Set before the windows are made, since CreateWindows copies the value into each of them.
    impl_->drawingSuspended = drawingSuspended;
    // T alone decides whether the windows exist. If H is there but T is not, CreateWindows drops H
    // and makes both again.
    if (impl_->WithFrames([](CWndHistFrame*, CWndHistFrame* t) { return t != nullptr; }))
        return true;
    mx::Window* parentWindow = parent != nullptr ? mx::Window::FromHandle(parent) : nullptr;
    impl_->CreateWindows(parentWindow, id, name);
    return impl_->WithFrames([](CWndHistFrame*, CWndHistFrame* t) { return t != nullptr; });
}

// The return value says nothing about success; IsStarted tells whether capture is running.
bool CMxStatHist::Start(bool clearH, bool markerColouring, double delay, double period) {
    impl_->Start(clearH, markerColouring, delay, period);
    return false;
}

bool CMxStatHist::Stop(int index, bool discard) {
    // Has to be read before StopFrames ends the capture, otherwise the pictures below would never
    // be written.
    const bool wasCapturing = IsStarted();
    impl_->StopFrames(index, discard);
    if (wasCapturing && index >= 0 && !discard) {
        std::vector<std::uint8_t> histogramImage;
        std::vector<std::uint8_t> timeImage;
        impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
            if (h != nullptr && h->Handle() != nullptr)
                histogramImage = h->FrameImagePng();
            if (t != nullptr && t->Handle() != nullptr) {
                // T's picture needs at least one stored block, while H's needs only a live window.
                // The inner scope gives dataLock back before FrameImagePng runs, so the drawing is
                // not done under it.
                bool stored = false;
                {
                    std::lock_guard data(t->dataLock);
                    stored = !t->blocks.empty();
                }
                if (stored)
                    timeImage = t->FrameImagePng();
            }
        });
        // Written outside WithFrames, so that the host's output code runs with none of the
        // windows' locks held.
        impl_->WriteImage(histogramImage, L"HIST_IMG_H");
        impl_->WriteImage(timeImage, L"HIST_IMG_T");
    }
    return false;
}

// T stands for both windows, because Start begins capture in each of them with the same variable.
// Without a T window the answer is false.
bool CMxStatHist::IsStarted() {
    return impl_->WithFrames(
        [](CWndHistFrame*, CWndHistFrame* t) { return t != nullptr && t->capturing.load(); });
}

// May run on any thread, so it goes through WithFrames, which keeps the windows from being
// replaced meanwhile. No dataLock is taken here before the frames are called.
void CMxStatHist::OnNewVar(int id, int index) {
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        if (h != nullptr)
            h->OnNewVar(id, index);
        if (t != nullptr)
            t->OnNewVar(id, index);
    });
}

// The limit is atomic in each frame, so neither this nor GetMaxT needs dataLock.
void CMxStatHist::SetMaxT(double seconds) {
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        for (CWndHistFrame* frame : {h, t})
            if (frame != nullptr)
                frame->ageLimit.store(seconds);
    });
}

double CMxStatHist::GetMaxT() {
    return impl_->WithFrames([](CWndHistFrame* h, CWndHistFrame* t) {
        // SetMaxT gives both windows the same value, so T is asked only when H is missing; 0 means
        // that there is no window.
        return h != nullptr ? h->ageLimit.load() : t != nullptr ? t->ageLimit.load() : 0.0;
    });
}

// A negative tH leaves H's length alone, while tT is stored whatever its sign: SetTBest(5.0, -1.0)
// sets T to 5 and keeps H. Start puts T back to its default length, so a value for a measurement
// has to be set after Start.
void CMxStatHist::SetTBest(double tT, double tH) {
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        if (t != nullptr) {
            std::lock_guard data(t->dataLock);
            t->windowLength = tT;
        }
        if (h != nullptr && tH >= 0.0) {
            std::lock_guard data(h->dataLock);
            h->windowLength = tH;
        }
    });
}

void CMxStatHist::setQuestion(int question) {
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        for (CWndHistFrame* frame : {h, t}) {
            if (frame != nullptr) {
                std::lock_guard data(frame->dataLock);
                frame->question = question;
            }
        }
    });
}

// Only items still in group 0 are changed, so earlier assignments survive: groups 0, 2, 0 become
// 3, 2, 3 after SetGroup(3).
void CMxStatHist::SetGroup(int group) {
    impl_->WithFrames([&](CWndHistFrame*, CWndHistFrame* t) {
        if (t == nullptr)
            return;
        std::lock_guard data(t->dataLock);
        for (HistBlock& block : t->Shown())
            for (tagHIST_ITEM& item : block)
                if (item.nGroup == 0)
                    item.nGroup = group;
    });
}

void CMxStatHist::MakeBT(bool clear) {
    impl_->WithFrames([&](CWndHistFrame*, CWndHistFrame* t) {
        if (t != nullptr)
            t->MakeBT(clear);
    });
}

int CMxStatHist::GetHistR(int block, int index, tagHIST_RESULT* out) {
    return impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame*) {
        return h != nullptr ? h->GetHistResult(block, index, out) : 0;
    });
}

int CMxStatHist::GetLHist(std::list<tagLHIST>& list) {
    // Cleared before the window is looked up, so a missing T gives an empty list and 0. GetPE
    // differs: it appends to what the caller passes.
    list.clear();
    return impl_->WithFrames(
        [&](CWndHistFrame*, CWndHistFrame* t) { return t != nullptr ? t->GetLHist(list) : 0; });
}

int CMxStatHist::GetPE(std::list<tagPE_LIST>& list, bool all) {
    return impl_->GetPE(list, all);
}

std::vector<CMxStatHist::tagPE> CMxStatHist::GetPulsmark(bool all) {
    bool noWindow = false;
    // The flag is dropped: a caller of this form gets an empty vector both for no window and for
    // no records.
    return impl_->GetPulsmark(all, noWindow);
}

// Null has three causes. Without a T window and with all false, count keeps the caller's value, so
// set it beforehand; with no records, or when calloc fails, count becomes 0. With all true a
// missing window counts as no records.
CMxStatHist::tagPE* CMxStatHist::GetPulsmark(int* count, bool all) {
    bool noWindow = false;
    const std::vector<tagPE> records = impl_->GetPulsmark(all, noWindow);
    if (noWindow)
        return nullptr;
    if (count != nullptr)
        *count = static_cast<int>(records.size());
    if (records.empty())
        return nullptr;
    auto* array = static_cast<tagPE*>(std::calloc(records.size(), sizeof(tagPE)));
    if (array == nullptr) {
        if (count != nullptr)
            *count = 0;
        return nullptr;
    }
    // A byte copy is enough because tagPE holds only plain numbers; a member with a constructor or
    // an owned resource would break this and the caller's free.
    std::memcpy(array, records.data(), records.size() * sizeof(tagPE));
    return array;
}

// The same index goes to both windows, as each stop stores one block in each. The answer is true
// even without windows, so it does not prove that a block was removed.
bool CMxStatHist::RemoveHist(unsigned index) {
    impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) {
        for (CWndHistFrame* frame : {h, t})
            if (frame != nullptr)
                frame->RemoveHist(index);
    });
    return true;
}

mx::HWND CMxStatHist::GetWindow(const wchar_t* which) {
    if (which == nullptr)
        return nullptr;
    return impl_->WithFrames([&](CWndHistFrame* h, CWndHistFrame* t) -> mx::HWND {
        // Only the first character counts, and its case matters: L"HIST" finds H, while L"h" and
        // an empty string give null.
        CWndHistFrame* frame = which[0] == L'H' ? h : which[0] == L'T' ? t : nullptr;
        return frame != nullptr ? frame->Handle() : nullptr;
    });
}

int CMxStatHist::GetID() {
    return impl_->id.load();
}

void CMxStatHist::SetID(int id) {
    impl_->id.store(id);
}

// The colours for -2 and -1 differ from the default grey by one step in one byte, so they look
// alike but still compare as different values. Code -3 has no case and gets the default.
mx::DWORD CMxStatHist::GetMarkerColor(int code) {
    switch (code) {
    case -7:
        return 0xFF40C0;
    case -6:
        return 0xFF4040;
    case -5:
        return 0x40FF40;
    case -4:
        return 0x4040FF;
    case -2:
        return 0x807F80;
    case -1:
        return 0x80807F;
    default:
        return 0x808080;
    }
}
