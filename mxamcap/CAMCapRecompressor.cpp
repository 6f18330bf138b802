// The recompressor over the rewrite graph.
#include "mxamcap/CAMCapRecompressor.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/MediaRewrite.h"

namespace {

// The time in milliseconds that ProcessFile allows the graph for starting to run.
constexpr std::uint32_t kStateTimeoutMs = 10000;

} // namespace

// Members are destroyed in reverse order, so lock and changed would go before rewrite. The notify
// handler uses both, which is why the destructor calls Release to drop the rewrite first.
struct CAMCapRecompressorData {
    MediaRewrite::Hook video, sound;
    std::unique_ptr<MediaRewrite> rewrite;
    double duration = 0.0;
    std::mutex lock; // with changed: a waiting ProcessFile hears of the graph's events
    std::condition_variable changed;
};

CAMCapRecompressor::CAMCapRecompressor() : data_(new CAMCapRecompressorData) {}

CAMCapRecompressor::~CAMCapRecompressor() {
    Release();
    delete data_;
}

void CAMCapRecompressor::SetCallback(void* videoCallback, void* audioCallback, void* user) {
    // The cast checks nothing: the caller must pass a function with exactly the AMCapFrameCallback
    // signature, or null.
    data_->video = {reinterpret_cast<AMCapFrameCallback>(videoCallback), user};
    data_->sound = {reinterpret_cast<AMCapFrameCallback>(audioCallback), user};
}

bool CAMCapRecompressor::ProcessFile(const unsigned short* input, const unsigned short* output, bool wait,
                                     double* duration) {
    busy = true;
    data_->rewrite = MediaRewrite::Open(Utf16ToWide(input), Utf16ToWide(output), data_->video, data_->sound);
    if (!data_->rewrite)
        return Release();
    FilterGraph& graph = data_->rewrite->Graph();
    data_->duration = 0.0;
    graph.Duration(data_->duration);
    if (duration != nullptr)
        *duration = data_->duration;
    header = data_->rewrite->VideoHeader();
    format = data_->rewrite->SoundFormat();
    // Set before Run, so that events from the very start of the run wake a waiting caller.
    graph.SetNotify([this] {
        std::lock_guard hold(data_->lock);
        data_->changed.notify_all();
    });
    if (graph.Run(kStateTimeoutMs) != S_OK)
        return Release();
    // CheckReady runs without the lock, so a notification may fall between it and the wait. The
    // 100 ms limit bounds the delay that this can cause. When the loop ends, Release has already
    // cleared header, format and the callbacks.
    while (wait && !CheckReady()) {
        std::unique_lock hold(data_->lock);
        data_->changed.wait_for(hold, std::chrono::milliseconds(100));
    }
    return true;
}

bool CAMCapRecompressor::CheckReady() {
    if (!data_->rewrite)
        return false;
    bool ended = false;
    GraphEvent event;
    // The queue is emptied before Release, which destroys the graph that is being read. True is
    // given once per run: a later call finds no rewrite and answers false.
    while (data_->rewrite->Graph().GetEvent(event))
        ended = ended || event.code == EC_COMPLETE || event.code == EC_ERRORABORT;
    if (ended)
        Release();
    return ended;
}

double CAMCapRecompressor::Progress() {
    double position = 0.0;
    // An unknown or zero duration yields 0 and avoids a division by zero. At 5 s of a 20 s input
    // the result is 0.25.
    if (!data_->rewrite || data_->duration <= 0.0 || !data_->rewrite->Graph().Position(position))
        return 0.0;
    return position / data_->duration;
}

bool CAMCapRecompressor::Release() {
    data_->rewrite.reset();
    data_->video = data_->sound = {};
    data_->duration = 0.0;
    busy = false;
    header = {};
    format = {};
    // The constant false lets ProcessFile clean up and report failure in one statement.
    return false;
}
