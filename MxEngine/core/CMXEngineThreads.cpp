// The engine's threads: the workers, the processing thread and the pacing thread; their start and end, the
// stage dispatch, and the engine's Start, Stop, Pause and Reset.
#include <algorithm>
#include <new>
#include <vector>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxProcessObjects.h"
#include "MxEngine/base/MxSpin.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEnginePacing.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#include "platform/base/Clock.h"
#include "platform/base/System.h"
#if MX_ENGINE_GPU
#include "MxEngine/cuda/CMXEngineCuda.h"
#endif

namespace {

constexpr std::size_t kPacingStackBytes = 8u << 20;
constexpr std::uint32_t kGoWaitMs = 250;
// A worker that does not report within this time is looked at again: one whose thread has ended is not
// waited for.
constexpr std::uint32_t kWorkerWaitMs = 100;
// Sync looks this many times at the busy indicators: 50 times 1 ms apart, then 10 ms apart.
constexpr int kSyncPolls = 100;
constexpr int kSyncFastPolls = 50;
constexpr int kStuckEmissionPolls = 100;
// As long as Sync's polls take at most.
constexpr std::uint32_t kSyncFaceWaitMs = kSyncFastPolls * 1 + (kSyncPolls - kSyncFastPolls) * 10;
constexpr double kMemoryUnitBytes = 1024000.0;

} // namespace

std::vector<CStatHR> CMXEngineBaseCPU::MakeRateStatistics(CMXEngineBaseRef* engine) {
    std::vector<CStatHR> stats;
    stats.reserve(8);
    int result = MX_VAR_STAT_RES_HRA_128;
    for (const std::size_t n : {128u, 256u, 512u, 1024u}) {
        stats.emplace_back(engine, MX_VAR_STAT_RES_A1X, result++, n);
        stats.emplace_back(engine, MX_VAR_STAT_RES_F1X, result++, n);
    }
    return stats;
}

// ---- meters ----

float CMXEngineBaseCPU::AddToMeter(MeterIndex meter) {
    std::lock_guard hold(meterLock_);
    return meters_[meter].AddFrame();
}

float CMXEngineBaseCPU::MeterRate(MeterIndex meter) {
    std::lock_guard hold(meterLock_);
    return meters_[meter].GetFPS();
}

void CMXEngineBaseCPU::ResetMeters(std::initializer_list<MeterIndex> meters) {
    std::lock_guard hold(meterLock_);
    for (const MeterIndex m : meters)
        meters_[m].Reset();
}

void CMXEngineBaseCPU::UpdateFps() {
    const float in = MeterRate(kInputMeter);
    store_->PutF1(MX_VAR_FPSIN, in, 0, true);
    store_->PutF1(MX_VAR_FPSOUTF, std::min(in, MeterRate(kProcessedMeter)), 0, true);
    store_->PutF1(MX_VAR_FPSOUTR, std::min(in, MeterRate(kEmittedMeter)), 0, true);
    store_->PutF1(MX_VAR_FPSDROPF, MeterRate(kDroppedProcessedMeter), 0, true);
    store_->PutF1(MX_VAR_FPSDROPR, MeterRate(kDroppedEmittedMeter), 0, true);
}

void CMXEngineBaseCPU::GetStatPulseHR(float* out, bool amplitude) {
    if (out == nullptr)
        return;
    // The 512-point statistics of A1X and F1X.
    CritSecGuard hold(locks_[kQueueLock]);
    rateStats_[amplitude ? 4 : 5].GetSpectrum(out);
}

// ---- workers ----

int CMXEngineBaseCPU::PresentWorkers() {
    std::lock_guard manage(roadThreadsLock_);
    return static_cast<int>(
        std::count_if(workers_.begin(), workers_.end(), [](const auto& w) { return w != nullptr; }));
}

bool CMXEngineBaseCPU::RoadNeedsSetup() {
    const auto [w, h] = FrameSize();
    if (w == 0 || h == 0)
        return false;
    {
        CritSecGuard ring(locks_[kRingLock]);
        for (const MXSourceSlot& slot : outputs_)
            if (slot.floatPlanes->Width() != w || slot.floatPlanes->Height() != 4 * h)
                return true;
    }
    std::lock_guard manage(roadThreadsLock_);
    const bool loopsExpected = !(IsStarting() && !primary_);
    if (loopsExpected && (!processingActive_.load() || !pacingActive_.load()))
        return true;
    return std::any_of(workers_.begin(), workers_.end(), [](const auto& w) { return w && !w->IsRunning(); });
}

void CMXEngineBaseCPU::JoinRoadThreads() {
    processingThread_.Join();
    pacingThread_.Join();
}

void CMXEngineBaseCPU::DeleteWorkers() {
    for (auto& worker : workers_)
        worker.reset();
}

void CMXEngineBaseCPU::StartWorkers(bool lock) {
    if (CellValue(stopFlag_) != 0)
        return;
    std::lock_guard manage(roadThreadsLock_);
    CallGuard<std::atomic<int>> busy(&inCall_);
    const bool starting = IsStarting();
    {
        std::unique_lock<mx::CriticalSection> ring(locks_[kRingLock], std::defer_lock);
        if (lock)
            ring.lock();
        SetCell(stopRequest_, 0);
        const auto [w, h] = FrameSize();
        const int count = GetThreadCount();
        SetCell(threadCount_, count);
#if MX_ENGINE_GPU
        // Every thread's stream goes; the threads make new ones on their next launch.
        core_->cuda->ReleaseStreams();
        core_->cuda->Reinit(w, h);
#endif
        if (w == 0 || h == 0)
            return;
        // The rows go to the workers that take the stages; the others have empty bands. The processor count
        // is asked here, once: asking costs a file read.
        const int banded = StageWorkersOf(count, false);
        stageWorkerCounts_[0].store(banded);
        stageWorkerCounts_[1].store(StageWorkersOf(count, true));
        const int band = (h + banded - 1) / banded;
        std::vector<std::unique_ptr<CMXEngineThread>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_unique<CMXEngineThread>(this, i, std::min(i * band, h),
                                                             std::min((i + 1) * band, h)));
        for (int i = 0; i < static_cast<int>(outputs_.size()); ++i) {
            made[static_cast<std::size_t>(i % count)]->outputs.push_back(i);
            made[static_cast<std::size_t>((2 * i) % count)]->aOutputs.push_back(i);
            made[static_cast<std::size_t>((2 * i + 1) % count)]->bOutputs.push_back(i);
        }
        // A worker whose thread cannot be made stays in the table; the stage waits pass it by.
        for (int i = 0; i < count; ++i) {
            made[static_cast<std::size_t>(i)]->Start(starting ? mx::ThreadPriority::Normal
                                                              : mx::ThreadPriority::AboveNormal);
            workers_[static_cast<std::size_t>(i)] = std::move(made[static_cast<std::size_t>(i)]);
        }
    }
    if (starting && !primary_)
        return;
    // A loop that has ended is joined before it is made again; one that still runs is kept.
    if (!processingActive_.load())
        processingThread_.Join();
    if (!pacingActive_.load())
        pacingThread_.Join();
    if (!processingActive_.exchange(true) &&
        !processingThread_.Start([this] { ProcessingLoop(); }, 0, mx::ThreadPriority::Highest))
        processingActive_.store(false);
    if (!pacingActive_.exchange(true) &&
        !pacingThread_.Start([this] { PacingLoop(); }, kPacingStackBytes, mx::ThreadPriority::AboveNormal))
        pacingActive_.store(false);
}

void CMXEngineBaseCPU::ShutdownWorkers(bool lock) {
    std::lock_guard manage(roadThreadsLock_);
    CallGuard<std::atomic<int>> busy(&inCall_);
    while (emissionCounter_.load() != 0 || stepCounter_.load() != 0)
        mx::Sleep(1);
    while (core_->procF->IsBusy())
        mx::Sleep(1);
    core_->procF->Clear(true);
    for (const auto* face : {&core_->faceMain, &core_->faceSecond}) {
        std::shared_ptr<CMXEngineFace> module;
        {
            mx::CritSecLock hold(core_->coreLock);
            module = *face;
        }
        if (module)
            module->WaitIdle();
    }
    std::atomic_ref<int>(stopFlag_).fetch_add(1);
    {
        CritSecGuard hold(eventLock_);
        events_[kQuitEvent].Set();
    }
    NotifyStage(CMXEngineThread::kQuit, true, false);
    // The loops see the quit event at once, whatever they were waiting for, so joining them takes no time of
    // the engine's clock; the face modules' detection threads see their stop events as soon.
    JoinRoadThreads();
    ReleaseFaceModules(true);
    {
        std::unique_lock<mx::CriticalSection> ring(locks_[kRingLock], std::defer_lock);
        if (lock)
            ring.lock();
        DeleteWorkers();
    }
    {
        CritSecGuard hold(eventLock_);
        events_[kQuitEvent].Reset();
        events_[kDoneEvent].Reset();
    }
    ResetMeters({kInputMeter, kProcessedMeter, kEmittedMeter});
    // Rates that are 0 already are not written again: stopping an idle engine tells its listeners nothing.
    for (const int rate : {MX_VAR_FPSIN, MX_VAR_FPSOUTF, MX_VAR_FPSOUTR})
        if (store_->F1(rate) != 0.0f)
            store_->PutF1(rate, 0.0f, 0, true);
    // The threads stay shut down until the next StartWorkers.
    SetCell(stopRequest_, 2);
    std::atomic_ref<int>(stopFlag_).fetch_sub(1);
}

void CMXEngineBaseCPU::StopWorkers(bool lock) {
    std::lock_guard manage(roadThreadsLock_);
    CallGuard<std::atomic<int>> busy(&inCall_);
    {
        CritSecGuard hold(eventLock_);
        events_[kQuitEvent].Set();
    }
    if (workers_[0] && workers_[0]->IsRunning())
        mx::Sleep(1000);
    {
        CritSecGuard hold(locks_[kQueueLock]);
        outputQueue_.reset();
    }
    // A stuck emission gets a second, then its stage waits are released.
    // The processing step hands the workers rows of its own as well.
    for (int polls = 0; CellValue(emissionInProgress_) != 0 || stepCounter_.load() != 0; ++polls) {
        if (polls == kStuckEmissionPolls) {
            for (auto& worker : workers_)
                if (worker)
                    worker->ReleaseWaits();
            break;
        }
        mx::Sleep(10);
    }
    {
        std::unique_lock<mx::CriticalSection> ring(locks_[kRingLock], std::defer_lock);
        if (lock)
            ring.lock();
        NotifyStage(CMXEngineThread::kQuit, true, true);
        SetCell(stopRequest_, 2);
        mx::Sleep(50);
        DeleteWorkers();
    }
    // Joined without the ring lock: an emission that began before the stop request needs it to finish.
    JoinRoadThreads();
    {
        CritSecGuard hold(eventLock_);
        events_[kQuitEvent].Reset();
    }
    SetCell(stopRequest_, 0);
}

void CMXEngineBaseCPU::NotifyStage(int stage, bool wake, bool wait) {
    NotifyStages(1u << stage, wake, wait);
}

int CMXEngineBaseCPU::StageWorkers(bool besidePass) const {
    return stageWorkerCounts_[besidePass ? 1 : 0].load(std::memory_order_relaxed);
}

int CMXEngineBaseCPU::StageWorkersOf(int workers, bool besidePass) {
    // The large stages are bound by the memory's bandwidth, which about half the processors use up. More
    // workers only wait for each other, and each stage waits for the slowest, say one whose processor another
    // program has taken: 15 workers on 15 processors made 448-549 frames/s at 640 x 480 where 8 of them made
    // 574-613 and 8 workers alone 510-632. Beside a detection pass, whose threads want the processors and
    // which the frame waits for anyway, a quarter of them do the stages.
    const int processors = std::max(mx::GetProcessorCount(), 1);
    const int limit = besidePass ? (processors + 3) / 4 : (processors + 1) / 2;
    return std::clamp(limit, 1, std::max(workers, 1));
}

void CMXEngineBaseCPU::NotifyStages(std::uint32_t stages, bool wake, bool wait) {
    SettleWorkers();
    stages = RunDeviceStages(stages);
    if (stages == 0)
        return;
    CritSecGuard dispatch(dispatchLock_);
    if (wake) {
        const bool quit = (stages & 1u << CMXEngineThread::kQuit) != 0;
        const int taking = quit ? kWorkerSlots : StageWorkers(moduleWaits_.load() != 0);
        stageWorkers_.store(taking);
        int signalled = 0;
        for (auto& worker : workers_)
            if (worker && worker->Index() < taking) {
                worker->Post(stages);
                ++signalled;
            }
        if (signalled == 0)
            return;
        for (auto& worker : workers_)
            if (worker && worker->Index() < taking)
                worker->Wake();
    }
    if (wait)
        WaitWorkers();
}

void CMXEngineBaseCPU::WaitWorkers() {
    for (auto& worker : workers_) {
        if (!worker)
            continue;
        if (!SpinWhile([&] { return !worker->IsDone(); }))
            worker->WaitDone(kWorkerWaitMs);
    }
}

void CMXEngineBaseCPU::Sync(bool, int) {
    CallGuard<std::atomic<int>> busy(&inCall_);
    // The face module takes no new work while it is held; the work it has ends by itself, and it says so.
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    if (face) {
        face->Hold();
        face->WaitIdle(kSyncFaceWaitMs);
    }
    for (int poll = 0; poll < kSyncPolls; ++poll) {
        if (CellValue(soundCounter_) == 0 && emissionCounter_.load() == 0 && stepCounter_.load() == 0)
            break;
        mx::Sleep(poll < kSyncFastPolls ? 1 : 10);
    }
    if (face)
        face->Release();
}

void CMXEngineBaseCPU::SyncAll(bool wait, int count) {
    EngineRegistry().ForEach([&](CMXEngineBaseRef* engine) { engine->Sync(wait, count); });
}

// ---- loops ----

bool CMXEngineBaseCPU::QuitWait(std::uint32_t ms) {
    return events_[kQuitEvent].Wait(ms);
}

void CMXEngineBaseCPU::ProcessingLoop() {
    ActiveMark active(processingActive_);
    mx::Event* wake[2] = {&events_[kGoEvent], &events_[kQuitEvent]};
    while (!Halted()) {
        const int fired = mx::WaitAny(wake, 2, kGoWaitMs);
        if (store_->I1(MX_VAR_STOP_RQST) != 0 || fired == 1)
            break;
        if (fired != 0)
            continue;
        {
            CritSecGuard hold(eventLock_);
            events_[kGoEvent].Reset();
        }
        try {
            ProcessStep();
        } catch (const std::bad_alloc&) {
            // The frame is dropped; the next one tries again.
        }
        CritSecGuard hold(eventLock_);
        events_[kDoneEvent].Set();
    }
    CritSecGuard hold(eventLock_);
    events_[kGoEvent].Reset();
    events_[kDoneEvent].Set();
}

void CMXEngineBaseCPU::PacingLoop() {
    ActiveMark active(pacingActive_);
    for (unsigned cycle = 0;; ++cycle) {
        if (Halted() || !processingActive_.load() || store_->I1(MX_VAR_STOP_RQST) != 0)
            break;
        if (cycle % 10 == 0)
            store_->PutF1(
                MX_VAR_MEMORY_USAGE,
                static_cast<float>(static_cast<double>(mx::GetProcessMemoryBytes()) / kMemoryUnitBytes), 0,
                true);
        if (GetFpsDiv() != 0) {
            QuitWait(10);
            continue;
        }
        int delay = 0;
        try {
            delay = EmitNext();
        } catch (const std::bad_alloc&) {
            // The frame is dropped; the next one tries again.
        }
        if (delay == 0)
            continue;
        const double t0 = frameClock_.GetTime();
        const float limit = GetFpsTurbo() < 2 ? store_->F1(MX_VAR_FPSMAXR) : 0.0f;
        const PacingStep step = PacingWait(delay, paceCorrection_, store_->F1(MX_VAR_FPSOUTR), limit);
        paceCorrection_ = step.correction;
        for (;;) {
            const double left =
                static_cast<double>(step.waitMicroseconds) - (frameClock_.GetTime() - t0) * 1e6;
            if (left <= 0.0)
                break;
            if (left < 1000.0)
                mx::SleepMicroseconds(100);
            else if (QuitWait(static_cast<std::uint32_t>(left / 1000.0)))
                break;
        }
    }
    QuitWait(50);
    CritSecGuard hold(locks_[kQueueLock]);
    if (outputQueue_)
        outputQueue_->clear();
}

// ---- start and stop ----

void CMXEngineBaseCPU::Start() {
    WithoutThrowing([&] {
        CallGuard<std::atomic<int>> starting(&startCounter_);
        ReleaseStopFlag();
        SetCell(stopRequest_, 0);
        store_->SetDefaults();
        store_->PutI1(MX_VAR_STOP_RQST, 0, 0, true);
        // Give back the raise of the last Stop. Setting the counter to 0 instead would let a guarded call
        // that is still running take it below 0, after which every frame would be refused.
        if (stopHoldsInCall_.exchange(false))
            inCall_.fetch_sub(1);
        core_->ldPack->Start();
        const int windows[] = {MX_VAR_N0, MX_VAR_N1, MX_VAR_N2};
        ApplyContour(3, windows, true);
        bool blank = false;
        {
            CritSecGuard hold(locks_[kSourceLock]);
            blank = srcGrey_->IsEmpty();
        }
        if (blank) {
            // One blank frame sets the road up once; the no-source frame then takes it down to no size.
            const std::vector<unsigned char> black(64 * 64 * 3, 0);
            AddImage(black.data(), 64, 64, 24, 0.0, 0);
            Sync(true, 0);
            AddImage(nullptr, 0, 0, 0, 0.0, 0);
            Sync(true, 0);
        }
        if (store_->I1(MX_VAR_CORRELATION_ENABLE) != 0)
            core_->correlation->Start(-1.0);
        core_->procF->Clear(true);
        core_->procF->SetEnabled(true);
    });
}

void CMXEngineBaseCPU::Stop(bool quick) {
    WithoutThrowing([&] {
        while (emissionCounter_.load() != 0 || stepCounter_.load() != 0)
            mx::Sleep(1);
        core_->procF->SetEnabled(false);
        core_->procF->Clear(true);
        if (!stopHoldsInCall_.exchange(true))
            inCall_.fetch_add(1);
        HoldStopFlag();
        // The sound module runs no thread of its own to stop.
        {
            CritSecGuard hold(eventLock_);
            events_[kQuitEvent].Set();
        }
        if (const std::shared_ptr<CMXEngineFace> face = MainFace())
            face->RequestStop();
        if (quick)
            return;
        store_->Save();
        ShutdownWorkers(true);
        {
            CritSecGuard hold(locks_[kSourceLock]);
            camPos_.reset();
        }
        core_->correlation->Stop();
        ReleaseFaceModules(true);
    });
}

void CMXEngineBaseCPU::Pause(bool pause) {
    store_->PutI1(MX_FILTER_PAUSE, pause ? 1 : 0, 0, true);
}

void CMXEngineBaseCPU::Reset(bool immediate) {
    WithoutThrowing([&] {
        if (!immediate && store_->I1(MX_VAR_SIZE) != 0) {
            // The next emitted frame carries it out.
            store_->PutI1(MX_VAR_RESET, 1, 0, true);
            return;
        }
        {
            // The planes and rings are the workers' during a stage.
            CritSecGuard ring(locks_[kRingLock]);
            ClearAllStatSets();
            // Clearing the sets above has cleared their per-row arrays as well. The planes and the delta
            // ring (the whole window, up to hundreds of megabytes) are cleared by the workers and this thread
            // together, each plane or entry by the thread that takes its chunk; the ring lock held here keeps
            // the emission and the host's readers away from all of them meanwhile.
            const int planes = 2 * static_cast<int>(outputs_.size());
            RunRows(planes + static_cast<int>(deltaRing_.size()), [this, planes](int first, int end) {
                for (int i = first; i < end; ++i) {
                    if (i >= planes)
                        deltaRing_[static_cast<std::size_t>(i - planes)]->Clear();
                    else if (i % 2 == 0)
                        outputs_[static_cast<std::size_t>(i / 2)].floatPlanes->Clear();
                    else
                        outputs_[static_cast<std::size_t>(i / 2)].shortPlanes->Clear();
                }
            });
            ++deltaGeneration_;
        }
        core_->ldPack->Reset();
        ResetMeters(
            {kInputMeter, kProcessedMeter, kEmittedMeter, kDroppedProcessedMeter, kDroppedEmittedMeter});
        for (int id = MX_STAT_START; id <= MX_VAR_STAT_RES_DP5; ++id)
            store_->PutF1(id, 0.0f, 0, true);
        for (int id = MX_STAT_EXT_START; id <= MX_VAR_STAT_RES_P12; ++id)
            store_->PutF1(id, 0.0f, 0, true);
        core_->fftPack->Reset(-1);
        core_->avgPack->Reset();
        periods_->Reset(-1);
        {
            std::lock_guard hold(intervalLock_);
            intervals_.clear();
        }
        store_->PutI1(MX_VAR_NDROP, 0, 0, true);
        store_->PutI1(MX_VAR_RESET, 0, 0, true);
    });
}
