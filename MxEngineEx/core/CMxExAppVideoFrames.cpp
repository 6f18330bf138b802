// The video source's frame intake: every video frame and audio buffer of the capture window, fanned out to
// the child cores and handed to the host and the engine.
//
// A frame buffer stays the capture library's and is valid only during the callback. The parent's host call
// and the children's threads read it at the same time; nothing writes it while a child may still read it:
// the parent's test picture and result drawing wait until its children are done, and a child gives its
// engine a copy of its own.
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "mxamcap/CAMCapWnd.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace {

constexpr int kRgb24 = 5;
constexpr int kThermalSlot = 15;

// The bytes of one row of a frame: rows are padded to a multiple of 4 bytes.
std::size_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

// "/stopavi", read once for the process, and the frame time it last saw.
struct StopAviState {
    std::mutex mutex;
    bool read = false;
    bool set = false;
    double remembered = 0;
};

StopAviState& TheStopAviState() {
    static StopAviState* state = new StopAviState; // shared by the process's cores until it ends
    return *state;
}

struct Busy {
    explicit Busy(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~Busy() { count_.fetch_sub(1); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    std::atomic<int>& count_;
};

} // namespace

// The child cores' threads of one frame. The video source's thread knows the fan-out it runs, so that its
// own writes into the frame can wait for the children first.
struct CMxExAppVideo::ChildFrames {
    ChildFrames(CMxExAppVideo& source, double t, mx::BYTE* data, long size,
                const mx::BITMAPINFOHEADER* header)
        : owner(source), walk(*source.app), previous(current) {
        current = this;
        for (CMxExApp* child : walk.Children()) {
            CMxExAppVideo* video = &child->video;
            try {
                threads.emplace_back([=] { video->OnVideoFrame(t, data, size, header); });
            } catch (const std::system_error&) {
                // No thread to be had: the child still gets the frame, on this thread, before any write.
                late.push_back(video);
            }
        }
        call = [=](CMxExAppVideo* video) { video->OnVideoFrame(t, data, size, header); };
    }
    ~ChildFrames() {
        Join();
        current = previous;
    }
    ChildFrames(const ChildFrames&) = delete;
    ChildFrames& operator=(const ChildFrames&) = delete;

    void Join() {
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        for (CMxExAppVideo* video : late)
            call(video);
        late.clear();
    }
    // Waits for the children of the frame the calling thread fans out for source, if it does.
    static void JoinFor(CMxExAppVideo& source) {
        for (ChildFrames* frames = current; frames != nullptr; frames = frames->previous) {
            if (&frames->owner == &source) {
                frames->Join();
                return;
            }
        }
    }

    CMxExAppVideo& owner;
    // Keeps the children from going until their threads are joined.
    const CMxExApp::ChildWalk walk;
    ChildFrames* const previous;
    std::vector<std::thread> threads;
    std::vector<CMxExAppVideo*> late;
    std::function<void(CMxExAppVideo*)> call;
    static thread_local ChildFrames* current;
};

thread_local CMxExAppVideo::ChildFrames* CMxExAppVideo::ChildFrames::current = nullptr;

int CMxExAppVideo::VideoCallback(void* user, double t, mx::BYTE* data, long size, const void* format) {
    return static_cast<CMxExAppVideo*>(user)->OnVideoFrame(t, data, size,
                                                           static_cast<const mx::BITMAPINFOHEADER*>(format));
}

int CMxExAppVideo::AudioCallback(void* user, double t, mx::BYTE* data, long size, const void* format) {
    return static_cast<CMxExAppVideo*>(user)->OnAudioFrame(t, data, size,
                                                           static_cast<const mx::WAVEFORMATEX*>(format));
}

int CMxExAppVideo::OnVideoFrame(double t, mx::BYTE* data, long size, const mx::BITMAPINFOHEADER* header) {
    // The capture library holds its grabber's lock while it hands a frame over: the children, on threads of
    // their own, take the frame's kind from here rather than from the window.
    if (Parent() == nullptr)
        frameVideoType_.store(WindowVideoType());
    ChildFrames children(*this, t, data, size, header);
    int result = 0;
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
        result = host->OnVideoFrame(t, data, size, const_cast<mx::BITMAPINFOHEADER*>(header));
    children.Join();
    return result;
}

int CMxExAppVideo::OnAudioFrame(double t, mx::BYTE* data, long size, const mx::WAVEFORMATEX* format) {
    int result = 0;
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
        result = host->OnAudioFrame(t, data, size, const_cast<mx::WAVEFORMATEX*>(format));
    app->ForEachChild([&](CMxExApp& child) { child.video.OnAudioFrame(t, data, size, format); });
    return result;
}

int CMxExAppVideo::WindowVideoType() const {
    CAMCapWnd* window = GetCapWnd();
    return window != nullptr ? window->GetVideoType() : -1;
}

int CMxExAppVideo::FrameVideoType() const {
    const CMxExAppVideo* root = this;
    while (CMxExApp* parent = root->Parent())
        root = &parent->video;
    return root == this ? WindowVideoType() : root->frameVideoType_.load();
}

void CMxExAppVideo::ReportBadFrame(const char* why) {
    if (!badFrameReported_.exchange(true))
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        std::string("video frames are refused: ") + why);
}

bool CMxExAppVideo::ProcessVideoFrame(double t, mx::BYTE* data, long size,
                                      const mx::BITMAPINFOHEADER* header) {
    CMxEngine21& engine = app->engine;
    if (engine.GetI1(MX_VAR_STOP_RQST) != 0)
        return false;
    Busy busy(videoBusy);
    CAMCapWnd* window = GetCapWnd();
    engine.PutI1(MX_MODE_CAPTURE, IsCapturing() ? 1 : 0);
    if (t == 0.0)
        recordedBytes.store(0);
    if (app->stopping.load() || !app->started.load() || app->halt.load() != 0 ||
        SettingsTransfers().load() != 0 || engine.GetI1(MX_FILTER_SKIP) != 0 ||
        engine.GetI1(MX_VAR_STOP_RQST) != 0)
        return false;

    const int type = FrameVideoType();
    if (header == nullptr)
        return false;
    const int width = header->biWidth;
    const int height = header->biHeight;
    const int bitsPerPixel = header->biBitCount;
    // Nothing reads a frame that its header does not describe.
    if (width < 1 || height < 1 || bitsPerPixel < 1) {
        ReportBadFrame("a frame without a width, a height or a bit depth");
        return false;
    }
    if (data != nullptr &&
        (size < 0 ||
         static_cast<std::size_t>(size) < RowBytes(width, bitsPerPixel) * static_cast<std::size_t>(height))) {
        ReportBadFrame("a frame shorter than its rows");
        return false;
    }
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    if (host != nullptr)
        host->OnVideoInput(t, data, width, height, bitsPerPixel);
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    recordedBytes.fetch_add(captureRGB8.load() != 0 ? pixels : pixels * bitsPerPixel / 8);
    if (data != nullptr)
        CopyPicture(data, width, height, bitsPerPixel);
    if (type != kRgb24)
        return false;

    lastVideoTime.store(t);
    lastFrameTick.store(mx::GetTickCount64());
    {
        const long long s = static_cast<long long>(t + 0.5);
        const long long days = s / 86400;
        const long long hours = s / 3600 % 24;
        const long long minutes = s / 60 % 60;
        const long long seconds = s % 60;
        std::lock_guard lock(timeTextLock_);
        timeText_ = days != 0 ? mx::FormatCW(L"%lli:%0.2lli:%0.2lli:%0.2lli", days, hours, minutes, seconds)
                    : hours != 0 ? mx::FormatCW(L"%0.2lli:%0.2lli:%0.2lli", hours, minutes, seconds)
                                 : mx::FormatCW(L"%0.2lli:%0.2lli", minutes, seconds);
    }
    if (app->started.load())
        CNewVarEvent::Dispatch(app, MX_INFO_TIME_VIDEO, 0, app->GetCoreId());
    if (bitsPerPixel != 24 || static_cast<std::uint64_t>(size) < pixels * 3)
        return false;
    if (window != nullptr && IsThermal())
        AddThermalImage();
    if (StopAviOnRestart())
        return false;

    if (host != nullptr && engine.GetI1(MX_VAR_NFRAME) < 10 && host->IsOptionSet(L"/n", 2)) {
        const int n = static_cast<int>(mx::ParseLongC(app->GetOptionText(L"/n", 1)));
        if (engine.GetI1(MX_VAR_N0_RQST) != n)
            engine.PutI1(MX_VAR_N0_RQST, n);
    }
    bool changed = FeedEngine(t, data, width, height, bitsPerPixel);
    if (data != nullptr && Parent() == nullptr)
        changed = DrawResultIntoFrame(data, width, height, bitsPerPixel) || changed;
    return changed;
}

bool CMxExAppVideo::FeedEngine(double t, mx::BYTE* data, int width, int height, int bitsPerPixel) {
    CMxEngine21& engine = app->engine;
    if (data == nullptr || !testImage.IsEnabled()) {
        engine.AddImage(data, width, height, bitsPerPixel, t);
        return false;
    }
    if (Parent() == nullptr) {
        ChildFrames::JoinFor(*this);
        const bool changed = testImage.CopyOnto(data, width, height, bitsPerPixel);
        engine.AddImage(data, width, height, bitsPerPixel, t);
        return changed;
    }
    // A child's test picture goes to its engine alone.
    std::lock_guard lock(childFrameLock_);
    const std::size_t bytes = RowBytes(width, bitsPerPixel) * static_cast<std::size_t>(height);
    childFrame_.assign(data, data + bytes);
    const bool own = testImage.CopyOnto(childFrame_.data(), width, height, bitsPerPixel);
    engine.AddImage(own ? childFrame_.data() : data, width, height, bitsPerPixel, t);
    return false;
}

void CMxExAppVideo::CopyPicture(const mx::BYTE* data, int width, int height, int bitsPerPixel) {
    // Kept at the depths a picture has; 16-bit frames are not kept.
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    std::lock_guard lock(pictureLock_);
    if (picture_.Width() != width || picture_.Height() != height || picture_.BitsPerPixel() != bitsPerPixel) {
        if (!picture_.Create(width, height, bitsPerPixel)) {
            picture_.Destroy();
            return;
        }
    }
    std::memcpy(picture_.Bits(), data, static_cast<std::size_t>(picture_.Stride()) * height);
}

bool CMxExAppVideo::CopyCurrentPicture(mx::Image& copy) {
    std::lock_guard lock(pictureLock_);
    if (picture_.IsNull())
        return false;
    copy = picture_;
    return true;
}

void CMxExAppVideo::StoreCurrentPicture(const mx::Image& picture) {
    std::lock_guard lock(pictureLock_);
    picture_ = picture;
}

std::wstring CMxExAppVideo::TimeText() {
    std::lock_guard lock(timeTextLock_);
    return timeText_;
}

void CMxExAppVideo::AddThermalImage() {
    CAMCapWnd* window = GetCapWnd();
    CMxExResultSlot& slot = app->ResultSlot(kThermalSlot);
    std::lock_guard lock(slot.mutex);
    if (slot.pixels.empty())
        return;
    int width = 0;
    int height = 0;
    if (!window->GetThermalImage(nullptr, &width, &height, nullptr, nullptr) || width != slot.width ||
        height != slot.height)
        return;
    double first = 0;
    double second = 0;
    if (window->GetThermalImage(slot.pixels.data(), &width, &height, &first, &second))
        app->engine.AddThermal(slot.pixels.data(), width, height, 32, first, second);
}

bool CMxExAppVideo::StopAviOnRestart() {
    StopAviState& state = TheStopAviState();
    std::lock_guard lock(state.mutex);
    if (!state.read) {
        CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
        state.set = host != nullptr && host->IsOptionSet(L"/stopavi", 1);
        state.read = true;
    }
    if (!state.set || !IsAVI())
        return false;
    const double last = lastVideoTime.load();
    if (state.remembered > 0 && state.remembered > last) {
        // The file began again: the host is asked once to close, and no frame goes on from now.
        app->halt.fetch_add(1);
        if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
            host->OnCloseRequest();
        return true;
    }
    state.remembered = last;
    return false;
}

void CMxExAppVideo::ResetProcessStateForTesting() {
    StopAviState& state = TheStopAviState();
    std::lock_guard lock(state.mutex);
    state.read = state.set = false;
    state.remembered = 0;
}

bool CMxExAppVideo::DrawResultIntoFrame(mx::BYTE* data, int width, int height, int bitsPerPixel) {
    CMxEngine21& engine = app->engine;
    const int id = resultId.load();
    if ((id & ~kNoResult) == 0 || !IsCapturing() || (id & engine.GetI1(MX_MODE_RESULT)) == 0 ||
        bitsPerPixel != 24)
        return false;
    ChildFrames::JoinFor(*this);
    void* token = engine.LockResult(true);
    void* buffer = nullptr;
    int resultWidth = 0;
    int resultHeight = 0;
    // The engine answers false for a result of another size than its own image, which is drawn all the same:
    // the buffer and its size decide.
    engine.GetResultPtr(id, &buffer, &resultWidth, &resultHeight);
    if (buffer == nullptr || resultWidth <= 0 || resultHeight <= 0 || resultWidth > width ||
        resultHeight > height) {
        engine.LockResult(false, token);
        return false;
    }
    const std::size_t row = RowBytes(width, 24);
    if (resultWidth != width || resultHeight != height)
        std::memset(data, 0, row * static_cast<std::size_t>(height));
    const int top = (height - resultHeight) / 2;
    const int left = (width - resultWidth) / 2;
    const auto* source = static_cast<const std::uint8_t*>(buffer);
    for (int i = 0; i < resultHeight; ++i) {
        mx::BYTE* target =
            data + static_cast<std::size_t>(top + i) * row + static_cast<std::size_t>(left) * 3;
        const std::uint8_t* from = source + static_cast<std::size_t>(i) * resultWidth * 4;
        for (int x = 0; x < resultWidth; ++x) {
            target[x * 3] = from[x * 4];
            target[x * 3 + 1] = from[x * 4 + 1];
            target[x * 3 + 2] = from[x * 4 + 2];
        }
    }
    engine.LockResult(false, token);
    return true;
}

int CMxExAppVideo::ProcessAudioFrame(double t, mx::BYTE* data, long size, const mx::WAVEFORMATEX* format) {
    Busy busy(audioBusy);
    CMxEngine21& engine = app->engine;
    if (engine.GetI1(MX_VAR_STOP_RQST) != 0 || engine.GetI1(MX_FILTER_SKIP) != 0)
        return 0;
    lastAudioTime.store(t);
    app->OnNewVar(MX_INFO_TIME_AUDIO, 0);
    if (!app->stopping.load() && app->started.load() && app->halt.load() == 0 &&
        SettingsTransfers().load() == 0)
        engine.AddSound(format, t, data, static_cast<int>(size));
    // The engine has had the samples; the capture passes silence on.
    if (app->sound.soundKill.load() != 0 && data != nullptr && size > 0)
        std::memset(data, 0, static_cast<std::size_t>(size));
    return 0;
}
