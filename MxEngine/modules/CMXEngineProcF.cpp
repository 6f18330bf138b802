/*
 * Turns a stream of float frames into a picture of each pixel's strongest frequency. PutFrame
 * copies frames into ring_ after calling Configure, which on a new size or depth clears the
 * module, sizes the ring and starts the workers. RunStep waits for the step before, swaps the two
 * pictures and wakes the workers, and each of them fills its own band of rows in StepRows. The
 * worker threads take none of the module's locks: they rely on being joined before the ring is
 * dropped and on front_ changing only between steps.
 */
#include "MxEngine/modules/CMXEngineProcF.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

constexpr std::uint32_t kStartWaitMs = 500;
constexpr int kLanes = 8;
constexpr int kHighestDepthBit = 16;

} // namespace

// start wakes the thread for a step and done reports the step's end. done begins set because the
// first RunStep waits on it before any step has run.
struct CMXEngineProcF::Worker {
    mx::Thread thread;
    mx::Event start{true, false};
    mx::Event done{true, true};
    int index = 0;
    bool started = false;
    std::atomic<bool> stop{false};
    mmx_array<tagFLOAT8> input;
    FloatFFT8 fft;
};

CMXEngineProcF::CMXEngineProcF(CMXEngineBaseRef* engine) : engine_(engine) {}

CMXEngineProcF::~CMXEngineProcF() {
    Clear(true);
}

// Tests from bit 16 down, so the highest set bit in that span wins: a request of 100 (bits 6, 5
// and 2) gives 64. Higher bits are ignored, so 131072 gives 1, as 0 and 1 do.
int CMXEngineProcF::DepthFor(int request) {
    const auto bits = static_cast<unsigned>(request);
    for (int n = kHighestDepthBit; n >= 1; --n)
        if ((bits >> n) & 1u)
            return 1 << n;
    return 1;
}

CMXEngineProcF::BinScale CMXEngineProcF::ScaleFor(int depth, float inputRate, float processedRate) {
    const int bins = depth / 2;
    // No power bins (D = 1) or no input rate: no frequency to show.
    if (bins < 1 || !(inputRate > 0.0f) || !std::isfinite(inputRate))
        return {0.0f, 1};
    const float ratio = inputRate / processedRate; // infinite for a processed rate of 0: every pixel at 255
    // With D = 64, 60 frames in and 30 processed per second, bins is 32, the ratio 2 and the
    // factor 510 / 63, about 8.1.
    const float scale = ratio * 255.0f / static_cast<float>(2 * bins - 1);
    // In the same example the limit is 32 * 30 / 60 = 16, so the highest peak, bin 15, shows as
    // about 121. A processed rate of 0, or one above the input rate, falls back to all bins.
    int limit = static_cast<int>(std::roundf(static_cast<float>(bins) * processedRate / inputRate));
    if (limit <= 0 || limit > bins)
        limit = bins;
    return {scale, limit};
}

int CMXEngineProcF::Workers() {
    CritSecGuard hold(workerLock_);
    return static_cast<int>(workers_.size());
}

bool CMXEngineProcF::Ready() {
    CritSecGuard hold(workerLock_);
    return !workers_.empty() && depth_.load() > 0 && framesTaken_.load() >= depth_.load() + kSpareFrames;
}

const float* CMXEngineProcF::FrequencyPicture(int& width, int& height) const {
    const mmx_array2<float>& picture = pictures_[static_cast<std::size_t>(front_)];
    width = picture.width();
    height = picture.height();
    return picture.data();
}

void CMXEngineProcF::PutFrame(const float* pixels, int width, int height, int depthRequest) {
    if (!enabled_.load() || configuring_.load() != 0 || engine_->IsBusy())
        return;
    CMXEngineConfig& store = *engine_->GetConfig();
    if (store.I1(MX_VAR_CFG_INIT) == 0)
        return;
    CallGuard<std::atomic<int>> use(&inUse_);
    CritSecGuard hold(lock_);
    if (store.I1(MX_FILTER_DISABLE_PROCF) != 0) {
        Clear(false);
        return;
    }
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    // lock_ is already held here and Configure takes it again, so the critical section has to let
    // the same thread enter twice.
    Configure(width, height, depthRequest);
    if (ring_.empty())
        return;
    // The running step reads the D frames before its start; the spare slots take what comes meanwhile.
    if (sinceStep_.load() >= kSpareFrames && StepInProgress())
        return;
    const int position = writePosition_.load();
    mmx_array2<float>& slot = ring_[static_cast<std::size_t>(position)];
    slot.SetSize(width, height);
    if (slot.data() == nullptr)
        return;
    MxMemcpy(slot.data(), pixels, static_cast<std::size_t>(width) * height * sizeof(float));
    // Position and counts move only after the copy, so a slot that got no storage is tried again
    // by the next frame and is not counted.
    writePosition_.store((position + 1) % static_cast<int>(ring_.size()));
    framesTaken_.fetch_add(1);
    sinceStep_.fetch_add(1);
}

void CMXEngineProcF::Configure(int width, int height, int depthRequest) {
    const int depth = DepthFor(depthRequest);
    if (width == width_.load() && height == height_.load() && depth == depth_.load())
        return;
    CallGuard<std::atomic<int>> configuring(&configuring_);
    CritSecGuard hold(lock_);
    // The workers read the ring and the size without a lock, so they have to be joined before
    // either changes.
    Clear(false);
    {
        CritSecGuard workers(workerLock_);
        // A step started at write position p reads the D slots behind p, and the 6 from p on stay
        // free for new frames. With D = 8 there are 14 slots: p = 0 reads slots 13 down to 6, and
        // the seventh later frame would land in slot 6.
        ring_.resize(static_cast<std::size_t>(depth + kSpareFrames));
        writePosition_.store(0);
        framesTaken_.store(0);
        sinceStep_.store(0);
        CritSecGuard pictures(pictureLock_);
        for (mmx_array2<float>& picture : pictures_)
            picture.SetSize(width, height, true);
        width_.store(width);
        height_.store(height);
        depth_.store(depth);
    }
    // Comes last because a new worker reads depth_ once, at its start, to size its FFT and input.
    // It takes the worker lock itself.
    SetWorkers();
}

bool CMXEngineProcF::StepInProgress() {
    CritSecGuard hold(workerLock_);
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const std::unique_ptr<Worker>& w) { return w->started && !w->done.IsSet(); });
}

// Expects workerLock_ to be held. stop is raised before start is set, so a worker woken from its
// wait sees it and leaves; one in the middle of a step leaves at its next row.
void CMXEngineProcF::StopWorkers() {
    for (const std::unique_ptr<Worker>& w : workers_) {
        w->stop.store(true);
        w->start.Set();
    }
    for (const std::unique_ptr<Worker>& w : workers_)
        w->thread.Join();
    workers_.clear();
    // The step may have been cut short, so the next RunStep must not bring its picture to the
    // front.
    stepRunning_ = false;
}

void CMXEngineProcF::SetWorkers() {
    const int threads = engine_->GetThreadCount();
    // Half the engine's threads, but at least one: 8 threads give 4 workers, 3 give 1.
    const int count = threads / 2 < 2 ? 1 : threads / 2;
    CritSecGuard hold(workerLock_);
    if (static_cast<int>(workers_.size()) == count)
        return;
    StopWorkers();
    for (int i = 0; i < count; ++i) {
        auto w = std::make_unique<Worker>();
        w->index = i;
        Worker* raw = w.get();
        // A worker whose thread cannot be made stays in the table and is never waited for: its rows stay as
        // they were.
        w->started = w->thread.Start([this, raw] { WorkerLoop(*raw); });
        workers_.push_back(std::move(w));
    }
}

void CMXEngineProcF::WorkerLoop(Worker& w) {
    const int depth = depth_.load();
    w.fft.Init(depth);
    w.input.SetSize(static_cast<std::size_t>(depth), true);
    // A disabled module keeps its workers idle until it is cleared.
    while (!w.stop.load()) {
        if (!w.start.Wait(kStartWaitMs))
            continue;
        if (w.stop.load())
            break;
        // start stays set until it is reset here. No later start is lost by this, since RunStep
        // sets the next one only after done.
        w.start.Reset();
        StepRows(w, stepPosition_.load());
        w.done.Set();
    }
    w.done.Set();
}

// Waits for the old step while holding workerLock_, which keeps the worker table fixed; the
// workers can still finish because they do not take that lock.
bool CMXEngineProcF::RunStep() {
    CallGuard<std::atomic<int>> use(&inUse_);
    CritSecGuard hold(workerLock_);
    if (depth_.load() == 0 || workers_.empty() || framesTaken_.load() < depth_.load() + kSpareFrames)
        return false;
    std::vector<mx::Event*> done;
    for (const std::unique_ptr<Worker>& w : workers_)
        if (w->started)
            done.push_back(&w->done);
    // The step before has ended: its picture is the one read from now on.
    mx::WaitAll(done.data(), static_cast<int>(done.size()));
    if (stepRunning_) {
        CritSecGuard pictures(pictureLock_);
        front_ ^= 1;
    }
    // done has to be reset before start is set. The other way round, a quick worker's signal could
    // be wiped and the next RunStep would wait for good.
    for (mx::Event* d : done)
        d->Reset();
    // Frozen for the whole step, so frames taken meanwhile do not move what the workers read.
    stepPosition_.store(writePosition_.load());
    sinceStep_.store(0);
    stepRunning_ = true;
    for (const std::unique_ptr<Worker>& w : workers_)
        w->start.Set();
    return true;
}

void CMXEngineProcF::StepRows(Worker& w, int stepPosition) {
    const int width = width_.load();
    const int height = height_.load();
    const int depth = depth_.load();
    const int slots = static_cast<int>(ring_.size());
    const int workers = static_cast<int>(workers_.size());
    mmx_array2<float>& working = pictures_[static_cast<std::size_t>(front_ ^ 1)];
    if (width <= 0 || height <= 0 || slots == 0 || workers == 0 || working.width() != width)
        return;
    CMXEngineConfig& store = *engine_->GetConfig();
    const BinScale bins = ScaleFor(depth, store.F1(MX_VAR_FPSIN), store.F1(MX_VAR_FPSOUTR));
    // The last worker also takes the rows left over: 1080 rows over 7 workers make bands of 154,
    // and the last one covers 924 to 1079, 156 rows.
    const int band = height / workers;
    const int first = w.index * band;
    const int end = w.index == workers - 1 ? height : first + band;
    std::vector<const float*> frames(static_cast<std::size_t>(depth));
    // Walks back from the newest frame and wraps round: with 14 slots and a step position of 2 the
    // order is 1, 0, 13, 12. A slot of another size counts as absent and reads as 0.
    for (int j = 0; j < depth; ++j) {
        const mmx_array2<float>& f =
            ring_[static_cast<std::size_t>(((stepPosition - j - 1) % slots + slots) % slots)];
        frames[static_cast<std::size_t>(j)] = f.width() == width && f.height() == height ? f.data() : nullptr;
    }
    // Without a usable rate, or with a single frame, there is no spectrum; the band is then filled
    // with 0 so that no values of an older step remain.
    const bool silent = bins.scale == 0.0f || depth < 2;
    for (int row = first; row < end && !w.stop.load(); ++row) {
        float* out = working.data() + static_cast<std::size_t>(row) * width;
        const std::size_t rowStart = static_cast<std::size_t>(row) * width;
        for (int column = 0; column < width; column += kLanes) {
            // A width of 20 leaves 4 pixels for the third group; its other four lanes are computed
            // but not written.
            const int lanes = std::min(kLanes, width - column);
            if (silent) {
                std::fill_n(out + column, lanes, 0.0f);
                continue;
            }
            // Entry 0 is the newest frame; lanes past the row's end read 0.
            for (int j = 0; j < depth; ++j) {
                float* entry = w.input[static_cast<std::size_t>(j)].lane;
                const float* frame = frames[static_cast<std::size_t>(j)];
                if (frame != nullptr && lanes == kLanes) {
                    const float* in = frame + rowStart + column;
                    for (int k = 0; k < kLanes; ++k)
                        entry[k] = in[k] / 255.0f;
                } else {
                    for (int k = 0; k < kLanes; ++k)
                        entry[k] =
                            frame != nullptr && k < lanes ? frame[rowStart + column + k] / 255.0f : 0.0f;
                }
            }
            const tagFLOAT8* power = w.fft.Power(w.input.data(), depth, 0.0f);
            // The strongest bin of 1 .. limit - 1 in every lane, the first of equals.
            float best[kLanes];
            int peak[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                // With no bin to search (a limit of 1) the peak is bin 1 unread.
                best[k] = bins.limit > 1 ? power[1].lane[k] : 0.0f;
                peak[k] = 1;
            }
            // Bin 0, the constant part, takes no part in the search, so brightness alone cannot
            // win. Where no bin beats bin 1 the peak stays 1, so the smallest result is one step
            // of the scale, not 0.
            for (int b = 2; b < bins.limit; ++b)
                for (int k = 0; k < kLanes; ++k) {
                    const bool stronger = power[b].lane[k] > best[k];
                    best[k] = stronger ? power[b].lane[k] : best[k];
                    peak[k] = stronger ? b : peak[k];
                }
            for (int k = 0; k < lanes; ++k)
                out[column + k] = std::min(static_cast<float>(peak[k]) * bins.scale, 255.0f);
        }
    }
}

// lock is false where the caller already holds lock_.
void CMXEngineProcF::Clear(bool lock) {
    std::unique_lock<mx::CriticalSection> hold(lock_, std::defer_lock);
    if (lock)
        hold.lock();
    CallGuard<std::atomic<int>> configuring(&configuring_);
    CallGuard<std::atomic<int>> use(&inUse_);
    if (ring_.empty())
        return;
    CritSecGuard workers(workerLock_);
    StopWorkers();
    ring_.clear();
    // The zero size makes the next Configure build everything anew, and the zero depth keeps Ready
    // and RunStep at false until it has.
    width_.store(0);
    height_.store(0);
    depth_.store(0);
}
