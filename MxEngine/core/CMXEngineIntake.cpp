// Frame intake: acceptance, shrinking, time and source bookkeeping, rate division, crop, the grey and colour
// source images, and the hand-over to the processing step; the rebuild for a new frame size.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxMemory.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineAudio2.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/MxImageRoutines.h"
#if MX_ENGINE_GPU
#include "MxEngine/cuda/CMXEngineCuda.h"
#include "MxEngine/cuda/CMXEngineCudaSteps.h"
#endif

namespace {

constexpr int kIntervalsKept = 10;
constexpr double kIntervalJump = 0.6;
constexpr double kAutoRateAfterSeconds = 5.0;
// A frame time of exactly this asks for the frame clock instead.
constexpr double kClockTime = -1.0;
constexpr int kFaceResetFrames = 10;

} // namespace

// Fills what the processing step left of a frame's pending sources when it goes out of scope.
class CMXEngineBaseCPU::PendingSourcesFill {
public:
    explicit PendingSourcesFill(CMXEngineBaseCPU* engine) : engine_(engine) {}
    PendingSourcesFill(const PendingSourcesFill&) = delete;
    PendingSourcesFill& operator=(const PendingSourcesFill&) = delete;
    ~PendingSourcesFill() {
        if (engine_ != nullptr)
            engine_->FillPendingSources();
    }

private:
    CMXEngineBaseCPU* engine_;
};

bool CMXEngineBaseCPU::IsAcceptableFrame(const unsigned char* pixels, int width, int height,
                                         int bitsPerPixel) {
    if (pixels == nullptr)
        return width == 0 && height == 0; // the no-source frame
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
        static_cast<long long>(width) * height > kMaxFramePixels)
        return false;
    // 16-bit frames pass (their grey source stays as it was); 32-bit frames come in through AddThermal.
    return bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24;
}

bool CMXEngineBaseCPU::AddImage(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                double time, int reentry) {
    const std::unique_lock<mx::CriticalSection> intake(intakeLock_, std::try_to_lock);
    if (!intake.owns_lock())
        return false;
    if (IsStarting() && !primary_)
        return false;
    if (store_->I1(MX_VAR_STOP_RQST) != 0 && pixels != nullptr)
        return false;
    if (inCall_.load() != 0 || !IsAcceptableFrame(pixels, width, height, bitsPerPixel))
        return false;
    // Nothing throws into the host: a frame whose buffers cannot be had is refused, and the next one tries
    // again.
    try {
        // The size limit shrinks 24-bit and 8-bit frames; 16-bit frames are never resized.
        if (pixels != nullptr && bitsPerPixel != 16) {
            const FrameExtent size = LimitFrameSize(width, height, store_->I1(MX_FILTER_RESIZE));
            if (size.width < 1 || size.height < 1)
                return false;
            if (size.width != width || size.height != height) {
                const int bytes = bitsPerPixel / 8;
                mmx_array<unsigned char>& buffer = core_->resizeBuffer;
                buffer.SetSize(static_cast<std::size_t>(size.width + 1) * size.height * bytes);
                ResizeNearest(pixels, width, height, bytes, buffer.data(), size.width, size.height);
                pixels = buffer.data();
                width = size.width;
                height = size.height;
            }
        }
        // The stabilisation corrects a copy of the frame; the caller's pixels stay as they are.
        CMXEngineStab& stab = *core_->stab;
        if (stab.Process(width, height, bitsPerPixel, pixels, true))
            pixels = stab.Pixels();
        return ProcessFrame(pixels, width, height, bitsPerPixel, time, reentry);
    } catch (const std::exception&) {
        return false;
    }
}

bool CMXEngineBaseCPU::ProcessFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                    double time, int reentry) {
    const std::unique_lock<mx::CriticalSection> intake(intakeLock_, std::try_to_lock);
    if (!intake.owns_lock())
        return false;
    // A device that cannot run the frame takes none: nothing is counted or published for it.
    if (!IsAcceptableFrame(pixels, width, height, bitsPerPixel) || !DeviceReady())
        return false;
    try {
        return TakeFrame(pixels, width, height, bitsPerPixel, time, reentry);
    } catch (const std::exception&) {
        return false;
    }
}

bool CMXEngineBaseCPU::TakeFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                 double time, int reentry) {
    CMXEngineConfigCPU& store = *store_;
    store.PutF1(MX_VAR_TFRAME_IN, static_cast<float>(time), 0, true);
    if ((store.I1(MX_VAR_STOP_RQST) != 0 && pixels != nullptr) || inCall_.load() != 0)
        return false;
    if (GetFpsTurbo() > 1)
        store.LiftRateLimits();
    // Faces of the frames before a new start or source count for nothing.
    if (store.I1(MX_VAR_NFRAME) < kFaceResetFrames)
        ResetMainFace();

    if (reentry == 0) {
        if (time <= lastFrameTime_) {
            {
                std::lock_guard hold(intervalLock_);
                intervals_.clear();
            }
            if (time > 0.0 && time == lastFrameTime_)
                return false; // a repeated frame
        } else {
            TrackFrameInterval(time);
        }
        lastFrameTime_ = time;
    }

    if (pixels == nullptr) {
        NewSource();
    } else {
        const double now = sourceClock_.GetTime();
        if (time < sourceTime_ || !sourceStartClock_) {
            // A new or rewound source.
            sourceStartClock_ = now;
            currentFrameTime_.store(now + time, std::memory_order_relaxed);
            sourceTime_ = time;
            NewSource();
        } else {
            currentFrameTime_.store(*sourceStartClock_ + time, std::memory_order_relaxed);
            sourceTime_ = time;
        }
        audio_->ClearPendingReset();
    }

    if (sourceSlots_.load() == 0)
        return false; // nothing set up yet
    switch (store.I1(MX_VAR_CFG_INIT)) {
    case 1:
        store.PutI1(MX_VAR_CFG_INIT, 2, 0, true);
        break;
    case 2:
        break;
    default:
        return false;
    }
    ApplyFpsDivRequest();

    if (reentry == 0) {
        const CMXEngineCrop::Size crop =
            CMXEngineCrop::CropSize(width, height, store.F1(MX_FILTER_CROPF), store.F2(MX_FILTER_CROPF),
                                    store.I1(MX_FILTER_CROP), store.I2(MX_FILTER_CROP));
        if (pixels != nullptr && (crop.width != width || crop.height != height)) {
            // Every step works in groups of eight pixels: a frame with a side under eight holds none.
            if (crop.width == 0 || crop.height == 0)
                return false;
            {
                CritSecGuard hold(locks_[kSourceLock]);
                const CMXEngineCrop::Centre centre = CMXEngineCrop::CropCentre(
                    width, height, store.F1(MX_FILTER_CROPF_POS), store.F2(MX_FILTER_CROPF_POS),
                    store.I1(MX_FILTER_CROP_POS), store.I2(MX_FILTER_CROP_POS));
                crop_.Crop(pixels, width, height, bitsPerPixel, crop.width, crop.height, centre.x, centre.y);
            }
            return TakeFrame(crop_.Data(), crop.width, crop.height, bitsPerPixel, time, 1);
        }
        crop_.Clear();
    }

    const bool locked = CellValue(lockFlag_) != 0;
    if (pixels != nullptr && !locked) {
        if (Halted())
            return false;
        const int counted = store.I1(MX_VAR_NFRAME_IN);
        if (store.I1(MX_FILTER_PAUSE) != 0)
            return false;
        store.PutI1(MX_VAR_NFRAME_IN, counted + 1, 0, true);
        if (GetFpsDiv() == 0) {
            const int divider = store.I1(MX_FILTER_FPS2IN);
            if (divider == 0 && store.I1(MX_FILTER_AUTODOWNRATE) != 0 &&
                lastFrameTime_ > kAutoRateAfterSeconds) {
                const float limit =
                    std::max(store.F1(MX_VAR_FPSMAXF), GetFpsTurbo() == 1 ? store.F1(MX_VAR_FPSMAXR) : 0.0f);
                if (limit > 0.0f) {
                    const int q = static_cast<int>(std::ceil(MeterRate(kInputMeter) / limit));
                    store.PutI1(MX_FILTER_FPS2IN, q > 1 ? q : 0, 0, true);
                }
            }
            if (divider > 1 && counted % divider != 0)
                return false; // divided away
        }
    }

    if (!locked || pixels == nullptr) {
        ApplySettings(width, height);
        if (pixels == nullptr) {
            ReleaseFaceModules(false);
            return true;
        }
        // A frame the road could not be set up for (its rings would not fit, or their memory could not be
        // had) is refused; the next frame tries again.
        if (std::make_pair(width, height) != FrameSize())
            return false;
    } else {
        CritSecGuard hold(locks_[kSourceLock]);
        srcGrey_->SetSize(width, height);
    }

    const bool starting = IsStarting();
    const bool pending = DefersSources(pixels, bitsPerPixel, reentry, locked, starting);
    // Whatever the step left of the frame's sources is filled before the host's pixels go, however the call
    // ends.
    const PendingSourcesFill fillRest(pending ? this : nullptr);
    if (!FillGreySource(pixels, width, height, bitsPerPixel, pending))
        return false;
    {
        CritSecGuard hold(locks_[kSourceLock]);
        const bool camPos = !starting && store.I1(MX_FILTER_CAMPOS) != 0 && !Halted();
        const MxImg8Callback callback = std::atomic_ref<MxImg8Callback>(img8Callback_).load();
        // Both look at the grey picture now.
        if (camPos || (!starting && callback != nullptr))
            FillPendingSources();
        if (camPos) {
            if (!camPos_)
                camPos_ = std::make_unique<CMXEngineCamPos>();
            camPos_->Process(srcGrey_->GetImage()->data(), width, height);
        }
        if (!locked && time > 0.0)
            store.PutF1(MX_VAR_FPSIN, AddToMeter(kInputMeter), 0, true);
        if (!starting && callback != nullptr)
            callback(std::atomic_ref<void*>(img8Context_).load(), srcGrey_->GetImage()->data(), width, height,
                     time);
    }

    if (starting || GetFpsDiv() == 0 || store.I1(MX_VAR_NFRAME_IN) > 2) {
        if (!FillColourSource(pixels, width, height, bitsPerPixel, pending))
            return false;
        if (!locked && !starting && CellValue(stopRequest_) == 0)
            StartProcessing();
        FillPendingSources();
        if (!starting && ((store.I1(MX_MODE_RESULT) & MX_RESULT_SRC_MASK) != 0 || locked))
            RenderSourceResults();
    }
    return true;
}

bool CMXEngineBaseCPU::DefersSources(const unsigned char* pixels, int bitsPerPixel, int reentry, bool locked,
                                     bool starting) {
#if MX_ENGINE_GPU
    // The GPU build converts on the device.
    (void)pixels, (void)bitsPerPixel, (void)reentry, (void)locked, (void)starting;
    return false;
#else
    // The step runs within this call only in synchronous mode, and only for frames that both sources are
    // taken from (the colour one is filled from the third input frame on). Crops and the stabiliser's copy
    // keep their own buffers' road.
    return pixels != nullptr && bitsPerPixel == 24 && reentry == 0 && !locked && !starting &&
           GetFpsDiv() != 0 && store_->I1(MX_VAR_NFRAME_IN) > 2 && pixels != core_->stab->Pixels();
#endif
}

void CMXEngineBaseCPU::SourceRows::Fill(int first, int end) const {
    if (pixels == nullptr)
        return;
    const std::size_t from = static_cast<std::size_t>(first) * width;
    const std::size_t n = static_cast<std::size_t>(end - first) * width;
    const unsigned char* in = pixels + from * (bitsPerPixel / 8);
    if (grey != nullptr) {
        if (bitsPerPixel == 24) {
            if (mask != nullptr)
                cvt_gs24_to_gs8_mask(in, grey + from, n, mask + from);
            else
                cvt_gs24_to_gs8(in, grey + from, n);
        } else if (mask != nullptr) {
            mask_cpy8(in, grey + from, n, mask + from);
        } else {
            MxMemcpy(grey + from, in, n);
        }
    }
    if (bgr != nullptr) {
        if (bitsPerPixel == 24)
            MxMemcpy(bgr + 3 * from, in, 3 * n);
        else
            cvt_gs8_to_gs24(in, bgr + 3 * from, n); // the first width x height bytes, whatever their depth
    }
}

const unsigned char* CMXEngineBaseCPU::GreyMask(int width, int height) const {
    // A mask of another size would be read past its end: the frame then goes in unmasked.
    const bool masked = !srcMask_->IsEmpty() && srcMask_->Width() == width && srcMask_->Height() == height;
    return masked ? srcMask_->GetImage()->data() : nullptr;
}

bool CMXEngineBaseCPU::FillGreySource(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                      bool pending) {
    CritSecGuard hold(locks_[kSourceLock]);
    // A picture sized anew is filled at once: a host reading it must never see it sized but not filled.
    const bool resized = srcGrey_->Width() != width || srcGrey_->Height() != height;
    srcGrey_->SetSize(width, height);
    if (!srcMask_->IsEmpty())
        RebuildMask();
    if (bitsPerPixel != 24 && bitsPerPixel != 8)
        return true; // no grey picture in other frames: the source keeps what it held
#if MX_ENGINE_GPU
    // The GPU build converts on the device.
    (void)pending, (void)resized;
    return CudaFillGrey(*core_->cuda, *srcGrey_,
                        GreyMask(width, height) != nullptr ? srcMask_.get() : nullptr, pixels,
                        static_cast<std::size_t>(width) * height, bitsPerPixel);
#else
    if (pending && !resized) {
        pendingSources_ = {pixels, width, height, true, false};
        return true;
    }
    SourceRows{pixels, bitsPerPixel, width, GreyMask(width, height), srcGrey_->GetImage()->data(), nullptr}
        .Fill(0, height);
    ++srcGrey_->version;
    return true;
#endif
}

bool CMXEngineBaseCPU::FillColourSource(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                        bool pending) {
    CritSecGuard hold(locks_[kColourLock]);
    const bool resized = srcColour_->Width() != width || srcColour_->Height() != height;
    srcColour_->SetSize(width, height);
#if MX_ENGINE_GPU
    // The GPU build converts on the device.
    (void)pending, (void)resized;
    return CudaFillColour(*core_->cuda, *srcColour_, pixels, static_cast<std::size_t>(width) * height,
                          bitsPerPixel);
#else
    if (pending && !resized) {
        // The step fills it with the grey one, unless the grey one was wanted (and filled) before the step,
        // or the picture was sized anew (filled at once, as the grey one).
        CritSecGuard source(locks_[kSourceLock]);
        if (pendingSources_.pixels == pixels) {
            pendingSources_.colour = true;
            return true;
        }
    }
    SourceRows{pixels,  bitsPerPixel, width,
               nullptr, nullptr,      reinterpret_cast<unsigned char*>(srcColour_->GetImage()->data())}
        .Fill(0, height);
    ++srcColour_->version;
    return true;
#endif
}

CMXEngineBaseCPU::SourceRows
CMXEngineBaseCPU::TakePendingSources(int width, int height,
                                     std::unique_lock<mx::CriticalSection>& colourHold) {
    SourceRows rows;
    PendingSources& pending = pendingSources_;
    if (!pending.grey || pending.width != width || pending.height != height)
        return rows;
    rows = {pending.pixels, 24, width, GreyMask(width, height), srcGrey_->GetImage()->data(), nullptr};
    pending.grey = false;
    if (pending.colour && colourHold.try_lock()) {
        if (srcColour_->Width() == width && srcColour_->Height() == height) {
            rows.bgr = reinterpret_cast<unsigned char*>(srcColour_->GetImage()->data());
            pending.colour = false;
        } else {
            colourHold.unlock();
        }
    }
    return rows;
}

void CMXEngineBaseCPU::FillPendingSources() {
    // A source sized anew since the frame was taken (a set-up on another thread) is no longer the frame's.
    PendingSources rest;
    {
        CritSecGuard hold(locks_[kSourceLock]);
        rest = std::exchange(pendingSources_, {});
        if (rest.grey && srcGrey_->Width() == rest.width && srcGrey_->Height() == rest.height) {
            SourceRows{
                rest.pixels, 24, rest.width, GreyMask(rest.width, rest.height), srcGrey_->GetImage()->data(),
                nullptr}
                .Fill(0, rest.height);
            ++srcGrey_->version;
        }
    }
    if (!rest.colour)
        return;
    CritSecGuard hold(locks_[kColourLock]);
    if (srcColour_->Width() == rest.width && srcColour_->Height() == rest.height) {
        SourceRows{rest.pixels, 24,      rest.width,
                   nullptr,     nullptr, reinterpret_cast<unsigned char*>(srcColour_->GetImage()->data())}
            .Fill(0, rest.height);
        ++srcColour_->version;
    }
}

// Asynchronous mode wakes the processing thread; synchronous mode runs the step (and the emission) here.
void CMXEngineBaseCPU::StartProcessing() {
    if (GetFpsDiv() == 0) {
        CritSecGuard hold(eventLock_);
        events_[kDoneEvent].Reset();
        events_[kGoEvent].Set();
        return;
    }
    {
        CritSecGuard hold(eventLock_);
        events_[kDoneEvent].Reset();
    }
    ProcessStep();
    CritSecGuard hold(eventLock_);
    events_[kDoneEvent].Set();
}

void CMXEngineBaseCPU::TrackFrameInterval(double time) {
    if (time == kClockTime)
        time = frameClock_.GetTime();
    bool jump = false;
    {
        std::lock_guard hold(intervalLock_);
        intervals_.push_back(time - lastFrameTime_);
        while (intervals_.size() > kIntervalsKept)
            intervals_.pop_front();
        if (intervals_.size() == kIntervalsKept) {
            double sum = 0.0;
            for (const double v : intervals_)
                sum += v;
            const double mean = sum / kIntervalsKept;
            const double newest = intervals_.back();
            jump = mean > 0.0 && std::fabs((mean - newest) * 2.0 / (mean + newest)) > kIntervalJump;
        }
    }
    if (jump)
        store_->PutI1(MX_VAR_NDROP, store_->I1(MX_VAR_NDROP) + 1, 0, true);
}

std::uint64_t CMXEngineBaseCPU::SetupBytes(int width, int height, int frames) const {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t rings = 2 * (static_cast<std::uint64_t>(frames) + 1) * sizeof(float);
    // Each slot: four float and four 16-bit planes, and its change counts, a count and a "changed" bit for
    // every step of its window (at most the ring's) per pixel.
    const std::uint64_t frameBits = (static_cast<std::uint64_t>(frames) + 7) / 8;
    const std::uint64_t slots = static_cast<std::uint64_t>(sourceSlots_.load()) *
                                (4 * (sizeof(float) + sizeof(short)) + sizeof(std::uint16_t) + frameBits);
    return pixels * (rings + slots + 2 * sizeof(float));
}

bool CMXEngineBaseCPU::SetupFits(int width, int height, int frames) const {
    return SetupBytes(width, height, frames) <= static_cast<std::uint64_t>(store_->RingMemoryMiB()) << 20;
}

std::uint64_t CMXEngineBaseCPU::CorrelationMemoryBytes() const {
    const std::uint64_t limit = static_cast<std::uint64_t>(store_->RingMemoryMiB()) << 20;
    const auto [w, h] = FrameSize();
    const int frames = ringLength_.load() - 1;
    const std::uint64_t road = w > 0 && h > 0 && frames > 0 ? SetupBytes(w, h, frames) : 0;
    return limit > road ? limit - road : 0;
}

void CMXEngineBaseCPU::AbandonSetup() {
    {
        CritSecGuard hold(locks_[kRingLock]);
        frameRing_.clear();
        deltaRing_.clear();
        ringLength_.store(0);
        for (MXSourceSlot& slot : outputs_) {
            slot.floatPlanes->Free();
            slot.shortPlanes->Free();
        }
    }
    store_->PutI(MX_VAR_SIZE, 0, 0, 0, true);
    // The shutdown before the set-up left the threads' stop request at "shut down".
    SetCell(stopRequest_, 0);
}

bool CMXEngineBaseCPU::SetupFrameSize(int width, int height, int ringLength) {
    if (CellValue(stopRequest_) != 0)
        return true;
    try {
        SetupRoad(width, height, ringLength);
    } catch (const std::exception&) {
        AbandonSetup();
        return false;
    }
    return true;
}

void CMXEngineBaseCPU::SetupRoad(int width, int height, int ringLength) {
    ShutdownWorkers(true);
    {
        CritSecGuard hold(locks_[kQueueLock]);
        outputQueue_ = std::make_shared<SourceQueue>();
    }
#if MX_ENGINE_GPU
    core_->cuda->Reinit(width, height);
#endif
    store_->PutI(MX_VAR_SIZE, width, height, 0, true);
    {
        CritSecGuard hold(locks_[kSourceLock]);
        srcGrey_->SetSize(width, height, true);
        if (srcMaskStore_->IsEmpty() && !srcMask_->IsEmpty()) {
            srcMaskStore_->SetSize(srcMask_->Width(), srcMask_->Height());
            MxMemcpy(srcMaskStore_->GetImage()->data(), srcMask_->GetImage()->data(),
                     srcMask_->GetImage()->size());
            ++srcMaskStore_->version;
            srcMaskStore_->Sync(true);
        }
        srcMask_->Free();
        RebuildMask();
    }
    {
        // A new source resets the rings and the sets under the ring lock on another thread meanwhile.
        CritSecGuard hold(locks_[kRingLock]);
        CheckFrameCount(0, false);
        CheckFrameCount(ringLength, false);
        for (MXSourceSlot& slot : outputs_) {
            slot.floatPlanes->SetSize(width, 4 * height, true, 4 * width);
            slot.shortPlanes->SetSize(width, 4 * height, true, 4 * width);
        }
        SizeStatSetRows(height);
        ClearAllStatSets();
    }
    ResetMainFace();
    StartWorkers(true);
}

void CMXEngineBaseCPU::CheckFrameCount(int ringLength, bool lock) {
    std::unique_lock<mx::CriticalSection> hold(locks_[kRingLock], std::defer_lock);
    if (lock)
        hold.lock();
    Reset(false);
    store_->PutI1(MX_VAR_NFRAME, 0, 0, true);
    RebuildRings(std::max(ringLength, 0), store_->I1(MX_VAR_SIZE), store_->I2(MX_VAR_SIZE));
}

void CMXEngineBaseCPU::RebuildRings(int ringLength, int width, int height) {
    const std::int64_t number = store_->I1(MX_VAR_NFRAME);
    const auto make = [&](int padding) {
        auto image = MakeFrameImage<float>();
        image->SetSize(width, height, true, padding);
        image->frameNumber = number;
        return image;
    };
    const std::size_t entries = static_cast<std::size_t>(ringLength) + 1;
    FrameRing frames(entries);
    FrameRing deltas(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        // The frame ring's buffers change places with the queue records' float frames (TakeNewestFrame).
        frames[i] = make(FloatFramePadding(width));
        deltas[i] = make(0);
    }
    frameRing_ = std::move(frames);
    deltaRing_ = std::move(deltas);
    ++deltaGeneration_;
    ringLength_.store(static_cast<int>(entries));
}

bool CMXEngineBaseCPU::ApplyFpsDivRequest() {
    const int requested = store_->I1(MX_FILTER_FPSDIV_RQST);
    if (IsStarting() || requested == store_->I1(MX_FILTER_FPSDIV))
        return false;
    CritSecGuard hold(locks_[kQueueLock]);
    outputQueue_.reset();
    store_->PutI1(MX_FILTER_FPSDIV, requested, 0, true);
    return true;
}

int CMXEngineBaseCPU::GetFpsDiv() {
    return IsStarting() ? 1 : store_->I1(MX_FILTER_FPSDIV);
}

// The thermal camera reports the temperature at the middle of its scale and the span of the scale with each
// frame.
bool CMXEngineBaseCPU::AddThermal(std::uint32_t* pixels, int width, int height, int format, double level,
                                  double span) {
    return thermal_.CalcThermalZoneStat(pixels, width, height, format, level, span);
}
