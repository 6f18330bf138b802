// Frame intake: acceptance, shrinking, time and source bookkeeping, rate division, crop, the grey and colour
// source images, and the hand-over to the processing step; the rebuild for a new frame size.
#include <algorithm>
#include <cmath>
#include <stdexcept>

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

    if (!FillGreySource(pixels, width, height, bitsPerPixel))
        return false;
    const bool starting = IsStarting();
    {
        CritSecGuard hold(locks_[kSourceLock]);
        if (!starting && store.I1(MX_FILTER_CAMPOS) != 0 && !Halted()) {
            if (!camPos_)
                camPos_ = std::make_unique<CMXEngineCamPos>();
            camPos_->Process(srcGrey_->GetImage()->data(), width, height);
        }
        if (!locked && time > 0.0)
            store.PutF1(MX_VAR_FPSIN, AddToMeter(kInputMeter), 0, true);
        const MxImg8Callback callback = std::atomic_ref<MxImg8Callback>(img8Callback_).load();
        if (!starting && callback != nullptr)
            callback(std::atomic_ref<void*>(img8Context_).load(), srcGrey_->GetImage()->data(), width, height,
                     time);
    }

    if (starting || GetFpsDiv() == 0 || store.I1(MX_VAR_NFRAME_IN) > 2) {
        if (!FillColourSource(pixels, width, height, bitsPerPixel))
            return false;
        if (!locked && !starting && CellValue(stopRequest_) == 0)
            StartProcessing();
        if (!starting && ((store.I1(MX_MODE_RESULT) & MX_RESULT_SRC_MASK) != 0 || locked))
            RenderSourceResults();
    }
    return true;
}

bool CMXEngineBaseCPU::FillGreySource(const unsigned char* pixels, int width, int height, int bitsPerPixel) {
    CritSecGuard hold(locks_[kSourceLock]);
    srcGrey_->SetSize(width, height);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (!srcMask_->IsEmpty())
        RebuildMask();
    // A mask of another size would be read past its end: the frame then goes in unmasked.
    const bool masked = !srcMask_->IsEmpty() && srcMask_->Width() == width && srcMask_->Height() == height;
    if (bitsPerPixel != 24 && bitsPerPixel != 8)
        return true; // no grey picture in other frames: the source keeps what it held
#if MX_ENGINE_GPU
    // The GPU build converts on the device.
    return CudaFillGrey(*core_->cuda, *srcGrey_, masked ? srcMask_.get() : nullptr, pixels, n, bitsPerPixel);
#else
    unsigned char* grey = srcGrey_->GetImage()->data();
    const unsigned char* mask = masked ? srcMask_->GetImage()->data() : nullptr;
    if (bitsPerPixel == 24) {
        if (masked)
            cvt_gs24_to_gs8_mask(pixels, grey, n, mask);
        else
            cvt_gs24_to_gs8(pixels, grey, n);
    } else if (masked) {
        mask_cpy8(pixels, grey, n, mask);
    } else {
        MxMemcpy(grey, pixels, n);
    }
    ++srcGrey_->version;
    return true;
#endif
}

bool CMXEngineBaseCPU::FillColourSource(const unsigned char* pixels, int width, int height,
                                        int bitsPerPixel) {
    CritSecGuard hold(locks_[kColourLock]);
    srcColour_->SetSize(width, height);
    const std::size_t n = static_cast<std::size_t>(width) * height;
#if MX_ENGINE_GPU
    // The GPU build converts on the device.
    return CudaFillColour(*core_->cuda, *srcColour_, pixels, n, bitsPerPixel);
#else
    auto* bgr = reinterpret_cast<unsigned char*>(srcColour_->GetImage()->data());
    if (bitsPerPixel == 24)
        MxMemcpy(bgr, pixels, 3 * n);
    else
        cvt_gs8_to_gs24(pixels, bgr, n); // the first width x height bytes, whatever their depth
    ++srcColour_->version;
    return true;
#endif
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
    const std::uint64_t slots =
        static_cast<std::uint64_t>(sourceSlots_.load()) * 4 * (sizeof(float) + sizeof(short));
    return pixels * (rings + slots + 2 * sizeof(float));
}

bool CMXEngineBaseCPU::SetupFits(int width, int height, int frames) const {
    return SetupBytes(width, height, frames) <= static_cast<std::uint64_t>(store_->RingMemoryMiB()) << 20;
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
    const auto make = [&] {
        auto image = MakeFrameImage<float>();
        image->SetSize(width, height, true);
        image->frameNumber = number;
        return image;
    };
    const std::size_t entries = static_cast<std::size_t>(ringLength) + 1;
    FrameRing frames(entries);
    FrameRing deltas(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        frames[i] = make();
        deltas[i] = make();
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
