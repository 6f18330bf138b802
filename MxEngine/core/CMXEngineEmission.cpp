// The processing step (grey source to float plane, frame-pair step, rate statistics, output queue) and the
// emission of a queued frame through the ordered worker stages.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxMemory.h"
#include "MxEngine/base/MxSpin.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#include "MxEngine/modules/MxImageRoutines.h"
#include "MxEngine/modules/MxPlaneRoutines.h"
#include "platform/base/Clock.h"
#if MX_ENGINE_GPU
#include "MxEngine/cuda/CMXEngineCuda.h"
#include "MxEngine/cuda/CMXEngineCudaSteps.h"
#endif

namespace {

constexpr std::uint64_t kLongestWaitMs = 2000;
constexpr std::size_t kRatiosKept = 20;
// Synchronous emission starts once this many input frames were counted.
constexpr int kFirstEmittedInput = 5;
// Source slots with centroid variables: MX_VAR_HIST_CX_AVG_A0 .. A2 and B0 .. B2.
constexpr int kCentroidSlots = 3;
// Rows of a row job, of the window sums and of one computation's aura band taken at a time: small enough
// that the threads end close together, large enough that taking a band costs little beside its rows (an aura
// band sets up a value histogram of its own).
constexpr int kRowJobChunkRows = 8;
constexpr int kSumChunkRows = 8;
constexpr int kAuraRowChunkRows = 32;

} // namespace

bool CMXEngineBaseCPU::ProcessStep() {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_VAR_NFRAME_IN) == 0)
        return false;
    CallGuard<std::atomic<int>> step(&stepCounter_);
    const std::uint64_t t0 = mx::GetTickCount64();
    if (CellValue(stopFlag_) != 0 || inCall_.load() != 0)
        return false;
    const float limitF = store.F1(MX_VAR_FPSMAXF);
    const int div = GetFpsDiv();
    if (div != 0 && limitF > 0.0f) {
        const long ratio = std::lround(store.F1(MX_VAR_FPSIN) / limitF);
        if (ratio > 1 && store.I1(MX_VAR_NFRAME_IN) % ratio != 0)
            return false;
    }
    {
        // While the host holds the engine locked, frames of another size pass into the grey source without a
        // set-up for them; the road holds what MX_VAR_SIZE says, and a frame of another size is not its.
        CritSecGuard source(locks_[kSourceLock]);
        if (std::make_pair(srcGrey_->Width(), srcGrey_->Height()) != FrameSize())
            return false;
    }
    std::optional<CallGuard<std::atomic<int>>> inFlight;
    inFlight.emplace(&framesInFlight_);
    int queued = 0;
    {
        CritSecGuard hold(locks_[kQueueLock]);
        queued = outputQueue_ ? static_cast<int>(outputQueue_->size()) : 0;
    }
    store.PutI1(MX_VAR_FPS_BUFFER_SIZE, queued, 0, true);

    {
        CritSecGuard queue(locks_[kQueueLock]);
        if (!outputQueue_)
            outputQueue_ = std::make_shared<SourceQueue>();
        // One record at most: a frame not emitted yet is replaced by this one.
        if (outputQueue_->empty())
            outputQueue_->push_back(spareRecord_ ? std::move(spareRecord_)
                                                 : std::make_shared<SRC_IMG<unsigned char>>());
        SRC_IMG<unsigned char>& record = *outputQueue_->back();
        record.time = mx::GetTickCount64();
        int width = 0;
        int height = 0;
        FrameConversion conversion;
        {
            CritSecGuard source(locks_[kSourceLock]);
            width = srcGrey_->Width();
            height = srcGrey_->Height();
            record.floatFrame->SetSize(width, height, false, FloatFramePadding(width));
            record.byteFrame->SetSize(width, height, false, 4 * width);
#if MX_ENGINE_GPU
            // The GPU build converts on the device; a device that fails leaves the frame unprocessed.
            if (!CudaConvertFrame(*core_->cuda, *srcGrey_, *record.floatFrame,
                                  IsFaceEnabled() ? record.byteFrame.get() : nullptr)) {
                DeviceReady(); // reports the failure
                return false;
            }
            conversion.done = true;
#else
            // The workers convert their own rows (one thread alone is held up by the memory, not the work),
            // while the source lock keeps the grey picture as it is. Their bands are the road's: a picture
            // of another size (the host's frame thread may have put one in since the check above) is
            // converted here. In synchronous mode the frame-pair step follows at once, and its row job
            // converts the frame as well (ConvertingRows): one hand-over to the workers instead of two.
            conversion = {&record, width, height};
            const bool rowJob = width > 0 && height > 0 && std::make_pair(width, height) == FrameSize();
            if (!rowJob || div == 0 || IsStarting() || store.I1(MX_FILTER_DISABLE_PROCF) == 0)
                ConvertFrame(conversion, nullptr);
#endif
        }
        if (!IsStarting() && width > 0 && height > 0) {
            if (store.I1(MX_FILTER_DISABLE_PROCF) != 0)
                RunFramePairStep(*record.floatFrame, width, height, conversion.done ? nullptr : &conversion);
            else
                core_->procF->PutFrame(record.floatFrame->GetImage()->data(), width, height,
                                       store.I1(MX_VAR_N0));
        }
        // Frame-pair rows that did not run left the conversion to be done.
        if (!conversion.done)
            ConvertFrame(conversion, nullptr);
        if (!DeviceReady())
            return false; // the frame pair's device failed: nothing of the frame is published

        store.PutF1(MX_VAR_FPSOUTF, std::min(AddToMeter(kProcessedMeter), store.F1(MX_VAR_FPSIN)), 0, true);
        for (CStatHR& rate : rateStats_)
            rate.Process();
        store.PutI1(MX_VAR_NFRAME_OUTF, store.I1(MX_VAR_NFRAME_OUTF) + 1, 0, true);
    }
    // The emission reads the colour source: what the conversion could not fill is filled first.
    FillPendingSources();
    TestSignal();
    if (div != 0) {
        EmitNext();
    } else if (!IsStarting() && limitF > 0.0f && store.F1(MX_VAR_FPSOUTF) > limitF) {
        // Keeps the processed rate at its limit.
        const auto period = static_cast<std::uint64_t>(1000.0f / limitF);
        const std::uint64_t elapsed = mx::GetTickCount64() - t0;
        inFlight.reset();
        if (elapsed < period)
            QuitWait(static_cast<std::uint32_t>(std::min(period - elapsed, kLongestWaitMs)));
    }
    return true;
}

void CMXEngineBaseCPU::ConvertFrame(FrameConversion& conversion,
                                    const std::function<void(int first, int end)>* pairRows) {
    conversion.done = true;
    CritSecGuard source(locks_[kSourceLock]);
    SRC_IMG<unsigned char>& record = *conversion.record;
    const int width = conversion.width;
    const int height = conversion.height;
    const bool converts = srcGrey_->Width() == width && srcGrey_->Height() == height;
    if (!converts) {
        if (pairRows != nullptr)
            RunRows(height, *pairRows);
        return;
    }
    // A frame taken in this call fills its grey (and colour) rows just before they are converted.
    std::unique_lock<mx::CriticalSection> colourHold(locks_[kColourLock], std::defer_lock);
    const SourceRows sources = TakePendingSources(width, height, colourHold);
    const unsigned char* grey = srcGrey_->GetImage()->data();
    unsigned char* greyCopy = IsFaceEnabled() ? record.byteFrame->GetImage()->data() : nullptr;
    float* converted = record.floatFrame->GetImage()->data();
    const auto convert = [=](int first, int end) {
        const std::size_t from = static_cast<std::size_t>(first) * width;
        const std::size_t n = static_cast<std::size_t>(end - first) * width;
        sources.Fill(first, end);
        if (greyCopy != nullptr)
            MxMemcpy(greyCopy + from, grey + from, n);
        cvt_8i_to_32f(grey + from, converted + from, n);
    };
    if (pairRows != nullptr)
        RunRowsAfter(height, convert, *pairRows);
    else if (width > 0 && height > 0 && std::make_pair(width, height) == FrameSize())
        RunRows(height, convert);
    else
        convert(0, height);
    if (sources.grey != nullptr)
        ++srcGrey_->version;
    if (sources.bgr != nullptr)
        ++srcColour_->version;
    if (greyCopy != nullptr)
        ++record.byteFrame->version;
    ++record.floatFrame->version;
}

// The frame-pair step's rows with the conversion of the frame they compare in the same row job.
class CMXEngineBaseCPU::ConvertingRows final : public Process2xRowRunner {
public:
    ConvertingRows(CMXEngineBaseCPU& engine, FrameConversion& conversion)
        : engine_(engine), conversion_(conversion) {}
    void RunRows(int height, const std::function<void(int first, int end)>& rows) override {
        if (!conversion_.done && height == conversion_.height)
            engine_.ConvertFrame(conversion_, &rows);
        else
            engine_.RunRows(height, rows);
    }

private:
    CMXEngineBaseCPU& engine_;
    FrameConversion& conversion_;
};

void CMXEngineBaseCPU::RunRowsAfter(int height, const std::function<void(int first, int end)>& make,
                                    const std::function<void(int first, int end)>& rows) {
    static_assert(kRowJobChunkRows >= 2, "a seam of two chunks is two rows");
    CritSecGuard dispatch(dispatchLock_);
    rowJobSeams_.Begin(height, kRowJobChunkRows);
    RunRows(height, [&](int first, int end) {
        make(first, end);
        rowJobSeams_.AfterMade(first, end, rows);
    });
}

void CMXEngineBaseCPU::RunRows(int height, const std::function<void(int first, int end)>& rows) {
    CritSecGuard dispatch(dispatchLock_);
    RunJobItems(height, kRowJobChunkRows, rows);
    SettleWorkers();
}

void CMXEngineBaseCPU::RunJobItems(int items, int chunkItems,
                                   const std::function<void(int first, int end)>& job) {
    CritSecGuard dispatch(dispatchLock_);
    SettleWorkers();
    // The job and its chunks are set before the workers are woken, and stay until every worker has ended.
    rowJob_ = job;
    rowJobChunks_.Begin(items, chunkItems);
    rowJobItemsDone_.store(0, std::memory_order_relaxed);
    NotifyStages(1u << CMXEngineThread::kRowJob, true, false);
    workersOwed_ = true;
    TakeRowJobChunks();
    // A worker that took a chunk and lost its processor, or whose chunk failed, is waited for the long way.
    if (!SpinWhile([&] { return rowJobItemsDone_.load(std::memory_order_acquire) < std::max(items, 0); }))
        SettleWorkers();
}

void CMXEngineBaseCPU::SettleWorkers() {
    CritSecGuard dispatch(dispatchLock_);
    if (!workersOwed_)
        return;
    WaitWorkers();
    rowJob_ = nullptr;
    workersOwed_ = false;
}

void CMXEngineBaseCPU::RunFrameSums(const std::function<void()>& alongside) {
    CritSecGuard dispatch(dispatchLock_);
    // The delta works on the worker's own rows only; the window sums of a band are taken by its worker after
    // its delta, or by a worker done with its own band once that delta is made.
    const std::uint32_t stages =
        RunDeviceStages(1u << CMXEngineThread::kDelta | 1u << CMXEngineThread::kWindowSums);
    // Bands whose delta no worker makes now (a worker that does not run, a delta made on the device) are
    // marked made at once.
    const bool deltas = (stages & 1u << CMXEngineThread::kDelta) != 0;
    ++sumPass_;
    for (auto& worker : workers_)
        if (worker) {
            worker->sumChunks.Begin(worker->EndRow() - worker->FirstRow(), kSumChunkRows);
            if (!deltas || !worker->IsRunning())
                worker->MarkDeltaPass(sumPass_);
        }
    RunStagesAlongside(stages, alongside);
}

void CMXEngineBaseCPU::RunStagesAlongside(std::uint32_t stages, const std::function<void()>& alongside) {
    CritSecGuard dispatch(dispatchLock_);
    NotifyStages(stages, true, false);
    alongside();
    WaitWorkers();
}

void CMXEngineBaseCPU::TakeRowJobChunks() {
    int first = 0;
    int end = 0;
    while (rowJob_ && rowJobChunks_.Take(first, end)) {
        rowJob_(first, end);
        rowJobItemsDone_.fetch_add(end - first, std::memory_order_release);
    }
}

void CMXEngineBaseCPU::RunFramePairStep(FRAME_IMG<float>& image, int width, int height,
                                        FrameConversion* conversion) {
    CritSecGuard hold(locks_[kGroupLock]);
    const int groups = groupCount_.load();
    // The face groups' steps run on threads of their own, without the row job.
    if (conversion != nullptr && groups != 1)
        ConvertFrame(*conversion, nullptr);
    mx::CriticalSection& drawing = locks_[kResultBufferLock];
    const float* frame = FramePairPixels(image);
    if (frame == nullptr)
        return;
    bool measured = false;
    if (groups == 1) {
        std::optional<ConvertingRows> converting;
        if (conversion != nullptr)
            converting.emplace(*this, *conversion);
        Process2xRowRunner* runner = converting ? static_cast<Process2xRowRunner*>(&*converting) : this;
        FillFramePairRegions(0, width, height, framePairRegions_[0]);
        measured =
            proc2x_[0].Process(this, 0, frame, width, height, drawing, *periods_, *core_->fftPack,
                               CurrentFrameTime(), runner, FramePairDeviceStep(0), &framePairRegions_[0]);
    } else {
        // Face mode: one thread per face group, each comparing with its own previous frame. Every record is
        // made before a thread starts, so no thread looks into the map while it grows.
        std::vector<std::pair<int, CMXEngineProc2x*>> steps;
        for (int g = 1; g < groups && g < MX_BANK_CNT; ++g)
            if (GroupHasFace(g)) {
                steps.emplace_back(g, &proc2x_[g]);
                FillFramePairRegions(g, width, height, framePairRegions_[static_cast<std::size_t>(g)]);
            }
        std::vector<mx::Thread> threads(steps.size());
        std::atomic<bool> any{false};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto [group, record] = steps[i];
            const Process2xRegions* regions = &framePairRegions_[static_cast<std::size_t>(group)];
            const auto step = [=, this, &drawing, &any] {
                if (record->Process(this, group, frame, width, height, drawing, *periods_, *core_->fftPack,
                                    CurrentFrameTime(), nullptr, FramePairDeviceStep(group), regions))
                    any.store(true);
            };
            // A group whose thread cannot be made runs here.
            if (!threads[i].Start(step))
                step();
        }
        for (mx::Thread& t : threads)
            t.Join();
        measured = any.load();
    }
    // Once per frame, after every group: the compatibility statistic reads bank 0 and takes no lock.
    if (measured) {
        CMXEngineConfigCPU& store = *store_;
        const bool formulas =
            !store.GetText(MX_VAR_STAT_RES_FN01).empty() && !store.GetText(MX_VAR_STAT_RES_FN02).empty();
        compat_.AddPoint(store.F1(formulas ? MX_VAR_STAT_RES_FN01 : MX_VAR_STAT_RES_C1),
                         store.F1(formulas ? MX_VAR_STAT_RES_FN02 : MX_VAR_STAT_RES_C2));
    }
    // The sets belong to the emission: here only the choice is made.
    ChooseBestGroup(false);
}

void CMXEngineBaseCPU::FillFramePairRegions(int group, int width, int height, Process2xRegions& regions) {
    CMXEngineConfigCPU& store = *store_;
    const bool contour = store.I1(MX_FILTER_CONTOUR) != 0;
    const auto rows = static_cast<std::size_t>(std::max(height, 0));
    bool edges = false;
    if (contour || store.I1(MX_FILTER_DELTA_MSCONT) != 0) {
        // The published sets hold whole frames while the emission clears and refills the main ones.
        CritSecGuard snapshot(snapshotLock_);
        if (!auraStatSets_.empty() && group >= 0 && group < MX_BANK_CNT) {
            const StatLineSet& set = auraStatSets_[0][static_cast<std::size_t>(group)];
            const auto take = [rows](const mmx_array<int>& from, std::vector<int>& to) {
                if (from.size() != rows)
                    return false;
                to.assign(from.begin(), from.end());
                return true;
            };
            edges = take(set.a.leftEdges, regions.aStart) && take(set.a.rightEdges, regions.aEnd) &&
                    take(set.b.leftEdges, regions.bStart) && take(set.b.rightEdges, regions.bEnd);
        }
    }
    if (!edges)
        for (std::vector<int>* r : {&regions.aStart, &regions.aEnd, &regions.bStart, &regions.bEnd})
            r->clear();
    regions.zone.clear();
    if (!contour || rows == 0)
        return;
    if (framePairTemplate_.size() != rows || framePairTemplateWidth_ != width) {
        CMXEngineAura6::BuildTemplate(width, height, framePairTemplate_);
        framePairTemplateWidth_ = width;
    }
    regions.zone.reserve(2 * rows);
    for (const tagAURA_ZONE_POINT& row : framePairTemplate_) {
        regions.zone.push_back(row.left);
        regions.zone.push_back(row.right);
    }
}

bool CMXEngineBaseCPU::DrawResultImages() {
    CMXEngineConfigCPU& store = *store_;
    const auto [width, height] = FrameSize();
    CritSecGuard ring(locks_[kRingLock]);
    CritSecGuard drawing(locks_[kResultBufferLock]);
    const bool stopped = CellValue(stopFlag_) != 0 || !DeviceReady();
    if (!ResultBuffersMatch(width, height) || stopped || inCall_.load() != 0 || store.I1(MX_MODE_RESULT) == 0)
        return false;
    PrepareResultDrawing(store.I1(MX_MODE_RESULT));
    NotifyStage(CMXEngineThread::kDrawResults, true, true);
    FinishResultDrawing();
    DrawFaceResults();
    DrawAiFrames();
    std::atomic_ref<int>(resultVersion_).fetch_add(1);
    return true;
}

int CMXEngineBaseCPU::EmitNext() {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_VAR_STOP_RQST) != 0)
        return 0;
    const bool turbo = GetFpsTurbo() > 1;
    const float limitR = turbo ? 0.0f : store.F1(MX_VAR_FPSMAXR);
    const float limitF = turbo ? 0.0f : store.F1(MX_VAR_FPSMAXF);
    const std::uint64_t t0 = mx::GetTickCount64();
    if (store.I1(MX_FILTER_PAUSE) != 0 || IsStarting())
        return 10;

    std::shared_ptr<SRC_IMG<unsigned char>> record;
    {
        CritSecGuard queue(locks_[kQueueLock]);
        const int div = GetFpsDiv();
        if (!outputQueue_ || outputQueue_->empty()) {
            queue.Release();
            QuitWait(IsStarting() ? 40 : 1);
            return 0;
        }
        record = outputQueue_->front();
        outputQueue_->pop_front();
        if (div != 0) {
            outputQueue_->clear();
            // The emission divider: every t-th input frame goes out.
            long t = 1;
            const int counted = store.I1(MX_VAR_NFRAME_IN);
            if (store.I1(MX_FILTER_FPS2IN) >= 2) {
                rateRatios_.clear();
                t = store.I1(MX_FILTER_FPS2IN);
            } else if (limitR > 0.0f) {
                if (limitF > 0.0f && counted > 2) {
                    t = std::lround(limitF / limitR);
                } else if (counted >= 3) {
                    const long ratio = std::lround(store.F1(MX_VAR_FPSIN) / limitR);
                    if (ratio != 0)
                        rateRatios_.push_back(static_cast<int>(ratio));
                    t = IntListMedian9(rateRatios_);
                }
            }
            while (rateRatios_.size() > kRatiosKept)
                rateRatios_.pop_front();
            if (!(counted >= kFirstEmittedInput && (t < 2 || counted % t == 0))) {
                spareRecord_ = std::move(record);
                return 1;
            }
        }
        store.PutI1(MX_VAR_FPS_BUFFER_SIZE, static_cast<int>(outputQueue_->size()), 0, true);
    }
    if (CellValue(stopRequest_) == 0)
        EmitFrame(record->floatFrame, record->byteFrame, record->floatFrame->Width(),
                  record->floatFrame->Height());
    {
        CritSecGuard queue(locks_[kQueueLock]);
        spareRecord_ = std::exchange(lastEmitted_, std::move(record));
    }
    if (store.I1(MX_VAR_STOP_RQST) == 0 && !IsStarting() && GetFpsDiv() == 0 && limitR > 0.0f) {
        const auto period = static_cast<std::uint64_t>(1000.0f / limitR);
        const std::uint64_t elapsed = mx::GetTickCount64() - t0;
        if (elapsed < period)
            return static_cast<int>(std::min(period - elapsed, kLongestWaitMs));
    }
    return 0;
}

void CMXEngineBaseCPU::RotateRings() {
    const std::int64_t number = store_->I1(MX_VAR_NFRAME);
    for (FrameRing* ring : {&frameRing_, &deltaRing_}) {
        if (ring->empty())
            continue;
        std::rotate(ring->begin(), ring->end() - 1, ring->end());
        ring->front()->frameNumber = number;
    }
}

void CMXEngineBaseCPU::TakeNewestFrame(std::shared_ptr<FRAME_IMG<float>>& frame) {
    if (frameRing_.empty() || !frame)
        return;
    std::shared_ptr<FRAME_IMG<float>>& newest = frameRing_.front();
    const auto [w, h] = FrameSize();
    if (frame->Width() != w || frame->Height() != h || newest->Width() != w || newest->Height() != h)
        return;
    // The record that brought the frame is done with it: the next conversion into the record overwrites the
    // buffer it takes here. The host reads the ring's newest entry under the ring lock, so it sees the frame
    // as it would see its copy.
    const std::int64_t number = newest->frameNumber;
    std::swap(newest, frame);
    newest->frameNumber = number;
    currentResult_ = newest;
}

bool CMXEngineBaseCPU::ResultBuffersMatch(int width, int height) {
    return std::any_of(resultBuffers_.begin(), resultBuffers_.end(), [&](const auto& entry) {
        return entry.second.pixels != nullptr && entry.second.width == width && entry.second.height == height;
    });
}

bool CMXEngineBaseCPU::SlotTakesPart(int slot) {
    constexpr int kSlotSwitches = 3; // MX_FILTER_DISABLE_MX0 .. MX_FILTER_DISABLE_MX2
    if (slot < 0 || slot >= static_cast<int>(outputs_.size()))
        return false;
    const int switchOff = slot < kSlotSwitches ? store_->I1(MX_FILTER_DISABLE_MX0 + slot) : 0;
    return switchOff == 0 && (startCounter_.load() == 0 || slot == 0);
}

void CMXEngineBaseCPU::PlanChangeCounts() {
    changeCounts_.resize(outputs_.size());
    const auto [w, h] = FrameSize();
    // The ring as the aura step sees it: the entries at the frame's size, newest first.
    std::vector<AuraDeltaEntry> ring;
    for (const auto& delta : deltaRing_) {
        if (delta->Width() != w || delta->Height() != h)
            break;
        ring.push_back({delta->frameNumber, delta->GetImage()->data()});
    }
    const bool a = store_->I1(MX_FILTER_DISABLE_A) == 0;
    for (std::size_t s = 0; s < outputs_.size(); ++s) {
        if (a && SlotTakesPart(static_cast<int>(s)))
            changeCounts_[s].Plan(ring, store_->I1(outputs_[s].countVariable), w, h, deltaGeneration_);
        else
            changeCounts_[s].Forget();
    }
}

void CMXEngineBaseCPU::PrepareIntResults() {
    const auto [w, h] = FrameSize();
    projectionRows_.resize(outputs_.size() * 2);
    // A unit nobody makes projects as 0.
    for (mmx_array<float>& rows : projectionRows_)
        rows.SetSize(static_cast<std::size_t>(std::max(h, 0)), true);
    intResultUnits_.resize(projectionRows_.size() * kIntResultUnits);
    for (auto& worker : workers_)
        if (worker) {
            const auto [first, end] = IntResultUnitsOf(worker->FirstRow(), worker->EndRow(), h);
            worker->firstIntResultUnit = first;
            worker->intResultUnits = end - first;
            worker->intResultUnitChunks.Begin((end - first) * static_cast<int>(projectionRows_.size()), 1);
        }
    ++projectionPass_;
}

std::pair<int, int> CMXEngineBaseCPU::IntResultUnitRows(int unit, int height) {
    constexpr int kZoneRowsPerUnit = AuraZoneBand::kZoneRows / kIntResultUnits;
    const auto zoneTop = [&](int zoneRow) { return zoneRow * height / AuraZoneBand::kZoneRows; };
    return {zoneTop(unit * kZoneRowsPerUnit), zoneTop((unit + 1) * kZoneRowsPerUnit)};
}

std::pair<int, int> CMXEngineBaseCPU::IntResultUnitsOf(int firstRow, int endRow, int height) {
    int first = 0;
    int end = 0;
    for (int u = 0; u < kIntResultUnits; ++u) {
        const int top = IntResultUnitRows(u, height).first;
        first += top < firstRow ? 1 : 0;
        end += top < endRow ? 1 : 0;
    }
    return {first, std::max(first, end)};
}

const CMXEngineBaseCPU::IntResultUnit* CMXEngineBaseCPU::MadeIntResultUnit(std::size_t plane,
                                                                           int unit) const {
    const std::size_t i = plane * kIntResultUnits + static_cast<std::size_t>(unit);
    return i < intResultUnits_.size() && intResultUnits_[i].pass == projectionPass_ ? &intResultUnits_[i]
                                                                                    : nullptr;
}

// The units' column projections are summed in row order; every group's set takes the same projections,
// normalised on its own (a group keeps its last centroid while its projections are 0). The centroids wait in
// centroidPuts_ for PutIntCentroids.
void CMXEngineBaseCPU::FinishIntResults() {
    const int w = FrameSize().first;
    const int groups = groupCount_.load();
    centroidPuts_.clear();
    mmx_array<float> columns;
    columns.SetSize(static_cast<std::size_t>(std::max(w, 0)));
    for (std::size_t k = 0; k < projectionRows_.size() && k / 2 < outputs_.size(); ++k) {
        const int slot = static_cast<int>(k / 2);
        const bool b = k % 2 == 1;
        std::array<const float*, kIntResultUnits> parts{};
        bool measured = false;
        for (int u = 0; u < kIntResultUnits; ++u) {
            const IntResultUnit* unit = MadeIntResultUnit(k, u);
            if (unit == nullptr || unit->columns.size() != columns.size())
                continue;
            parts[static_cast<std::size_t>(u)] = unit->columns.data();
            measured = true;
        }
        if (!measured)
            continue;
        AddInOrder(parts, columns.data(), columns.size());
        const mmx_array<float>& rows = projectionRows_[k];
        StatLineSetGroup& sets = mainStatSets_[static_cast<std::size_t>(slot)];
        for (int g = groups == 1 ? 0 : 1; g < groups; ++g) {
            StatLineSet& set = sets[static_cast<std::size_t>(g)];
            CMXEngineXHist& across = b ? set.columnB : set.columnA;
            CMXEngineXHist& down = b ? set.rowB : set.rowA;
            across.values.SetSize(columns.size());
            down.values.SetSize(rows.size());
            std::copy(columns.begin(), columns.end(), across.values.begin());
            std::copy(rows.begin(), rows.end(), down.values.begin());
            const bool columnCentroid = across.Normalise();
            const bool rowCentroid = down.Normalise();
            if (columnCentroid && rowCentroid && slot < kCentroidSlots)
                centroidPuts_.push_back(
                    {(b ? MX_VAR_HIST_CX_AVG_B0 : MX_VAR_HIST_CX_AVG_A0) + slot,
                     {across.centroid, down.centroid, across.centroidInt, down.centroidInt}});
        }
    }
}

void CMXEngineBaseCPU::PutIntCentroids() {
    for (const auto& [id, centroids] : centroidPuts_)
        store_->PutVar(id, &centroids, 0);
    centroidPuts_.clear();
}

void CMXEngineBaseCPU::PrepareAuraLines() {
    const std::size_t computations = outputs_.size() * 2 * MX_BANK_CNT;
    if (auraLines_.size() != computations)
        auraLines_.resize(computations);
    auraMeasured_.assign(computations, 0);
}

void CMXEngineBaseCPU::BeginAuraLines(int slot, bool b, int group, const AuraStatInput& input,
                                      AuraStatBlock& block) {
    const std::size_t i = static_cast<std::size_t>((slot * 2 + (b ? 1 : 0)) * MX_BANK_CNT + group);
    if (i < auraLines_.size() && !Halted())
        auraMeasured_[i] = auraLines_[i].Begin(input, block) ? 1 : 0;
}

void CMXEngineBaseCPU::PrepareAuraShares() {
    const std::size_t computations = auraLines_.size();
    // The workers are between stages: their share lists are the emission's until the stage is sent.
    emissionAuraShares_.resize(computations);
    for (auto& worker : workers_)
        if (worker)
            worker->AuraShares().resize(computations);
    if (auraSharePasses_.size() != workers_.size() + 1)
        auraSharePasses_ = std::vector<std::atomic<std::uint64_t>>(workers_.size() + 1);
    ++auraPass_;
    measuredAura_.clear();
    for (std::size_t i = 0; i < computations; ++i)
        if (auraMeasured_[i] != 0)
            measuredAura_.push_back(i);
}

void CMXEngineBaseCPU::RunAuraRows(int height) {
    CritSecGuard dispatch(dispatchLock_);
    const int bands = (std::max(height, 0) + kAuraRowChunkRows - 1) / kAuraRowChunkRows;
    auraRowsHeight_ = height;
    auraRowChunks_.Begin(bands * static_cast<int>(measuredAura_.size()), 1);
    NotifyStages(1u << CMXEngineThread::kAuraRows, true, false);
    TakeAuraRowChunks(emissionAuraShares_, workers_.size());
    WaitWorkers();
}

void CMXEngineBaseCPU::TakeAuraRowChunks(std::vector<AuraBandShare>& shares, std::size_t thread) {
    for (std::size_t i = 0; i < auraLines_.size() && i < shares.size(); ++i)
        if (auraMeasured_[i] != 0)
            shares[i].Clear();
    if (thread < auraSharePasses_.size())
        auraSharePasses_[thread].store(auraPass_, std::memory_order_relaxed);
    const int computations = static_cast<int>(measuredAura_.size());
    int job = 0;
    int next = 0;
    while (auraRowChunks_.Take(job, next)) {
        const std::size_t i = measuredAura_[static_cast<std::size_t>(job % computations)];
        const int first = job / computations * kAuraRowChunkRows;
        const int end = std::min(first + kAuraRowChunkRows, auraRowsHeight_);
        auraLines_[i].MeasureBand(first, end, shares[i]);
        // The zone rows read slot 0's B lines of this band, just measured.
        if (zoneRowsWithAura_ && i == MX_BANK_CNT)
            MeasureZoneRows(first, end);
    }
}

// The histograms are integer counts, so the order in which the shares are summed does not matter. Only the
// shares of the threads that took this pass's rows count: the others hold an older frame's.
void CMXEngineBaseCPU::FinishAuraLines() {
    const auto tookPart = [&](std::size_t thread) {
        return thread < auraSharePasses_.size() &&
               auraSharePasses_[thread].load(std::memory_order_relaxed) == auraPass_;
    };
    auraFinishes_.clear();
    auraFinishShares_.resize(auraLines_.size());
    for (std::size_t i = 0; i < auraLines_.size(); ++i) {
        if (auraMeasured_[i] == 0)
            continue;
        std::vector<const AuraBandShare*>& shares = auraFinishShares_[i];
        shares.clear();
        if (tookPart(workers_.size()))
            shares.push_back(&emissionAuraShares_[i]);
        for (std::size_t k = 0; k < workers_.size(); ++k)
            if (workers_[k] && tookPart(k))
                shares.push_back(&workers_[k]->AuraShares()[i]);
        auraFinishes_.push_back(i);
    }
    if (auraFinishes_.empty())
        return;
    const bool stopping = Halted();
    RunJobItems(static_cast<int>(auraFinishes_.size()), 1, [this, stopping](int first, int end) {
        for (int k = first; k < end; ++k) {
            const std::size_t i = auraFinishes_[static_cast<std::size_t>(k)];
            auraLines_[i].Finish(auraFinishShares_[i], stopping);
        }
    });
}

bool CMXEngineBaseCPU::EmitFrame(std::shared_ptr<FRAME_IMG<float>>& floatImage,
                                 const std::shared_ptr<FRAME_IMG<unsigned char>>& greyCopy, int width,
                                 int height) {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_VAR_STOP_RQST) != 0 || Halted() || !DeviceReady())
        return false;
    CallGuard<std::atomic<int>> emission(&emissionCounter_);
    CallGuard<std::atomic<int>> inFlight(&framesInFlight_);
    const auto [w, h] = FrameSize();
    if (width != w || height != h)
        return false; // the frame size changed between step and emission
    CallGuard<int> inProgress(&emissionInProgress_);
    CritSecGuard ring(locks_[kRingLock]);
    if (store.I1(MX_VAR_RESET) != 0)
        Reset(true);
    if (store.I1(MX_VAR_NFRAME_IN) == 0)
        return false;

    // A device that failed during the frame leaves nothing of it to publish.
    const auto stopped = [this] { return CellValue(stopFlag_) != 0 || !DeviceReady(); };
    // Each stage is sent once the one before it has ended on every thread, so a stage reads only what the
    // stages before it completed. Within a stage a worker keeps to its own band of rows, or, where each row's
    // results need nothing but that row's inputs (the window sums, the aura rows, the row jobs), takes bands
    // of rows from a shared count, each band to one thread (the emission's thread takes its part of the aura
    // rows and row jobs). Another worker takes bands of a worker's window sums only once that worker's delta
    // rows are made. Stage 7 works in units of rows of the result planes; each worker takes those of its own
    // band, then those left of other bands, each unit to one worker. It writes only its unit's rows of a
    // result plane, image and row projection and the unit's own record, and reads the sum planes, which the
    // window sums completed, for its rows and the rows next to them: the filter takes a neighbouring unit's
    // results from the sums again, never from the result plane another worker is writing. Stage 9 and the
    // emission read the units once stage 7 has ended; the next stage 7 makes them anew.
    // While some stages run, the emission's thread does work of its own that shares nothing with them, and
    // the next stage waits for both:
    // - delta and window sums: it clears the main statistic sets, which those stages neither read nor write
    //   (they work on the rings, the slots' sum planes and the change counts);
    // - stage 9: it puts the column and row projections into the sets' projection histograms. Stage 9 reads
    //   the slots' 16-bit images and the units' zone sums only and writes the sets' aura halves only. The
    //   centroid variables are put once stage 9 has ended, so no listener of the store runs while the workers
    //   do.
    // After the aura rows, the workers and the emission's thread finish the measured computations, one
    // computation to one thread (a job of one item a chunk). A computation's finish reads its block's row
    // records and every thread's share of it, all complete once the rows stage has ended, and writes only its
    // block's totals and histograms and its own work set: no two computations share any of these, the face
    // module's murvex image is left alone and the store is not touched. The emission goes on once every
    // computation is finished (each thread's count of finished items, release and acquire, hands its blocks
    // over), without waiting for the workers that found nothing left to take: a worker still asleep would
    // cost its wake-up. Their end is waited for (SettleWorkers) by whoever sends the workers anything next,
    // before it does (as a rule the next frame's row job, which waits for every worker anyway): a wait of its
    // own here would meet, on a loaded machine, a worker that has not had a processor since. Until then the
    // job and its chunks stay as they are, and a worker that comes late finds no chunk left.
    const auto stage = [&](int s) {
        if (!stopped())
            NotifyStage(s, true, true);
    };
    currentResult_ = floatImage;
    // The rings turn and the sets are cleared for this frame.
    const bool newFrame = !stopped();
    if (newFrame)
        RotateRings();
    // The frame-pair road; the threaded FFT road runs only the window stage's FFT form and what follows.
    const bool run = store.I1(MX_FILTER_DISABLE_PROCF) != 0;
    const bool skip = store.I1(MX_FILTER_SKIP) != 0;
    const int groups = groupCount_.load();
    // The synchronous face mode waits for the frame's own detection pass: before the stages when they read
    // the face slots, else just before the first step that does, while the pass runs beside the stages.
    // Meanwhile the workers sleep between the stages: the pass wants the processors, and the frame waits
    // for it anyway.
    const bool synchronousFace = store.I1(MX_FACE_MODE_SYNC) != 0 && store.I1(MX_VAR_FPS_TURBO) < 2;
    bool faceSlotsUpdated = false;
    std::optional<CallGuard<std::atomic<int>>> besideFacePass;
    if (run) {
        faceSlotsUpdated =
            HandOverFaceFrame(greyCopy->GetImage()->data(), width, height, StagesReadFaceSlots());
        if (synchronousFace && !faceSlotsUpdated && FaceModuleBusy())
            besideFacePass.emplace(&moduleWaits_);
        if (!stopped()) {
            // The newest frame is in the frame ring before the first stage is sent.
            TakeNewestFrame(floatImage);
            PlanChangeCounts();
            RunFrameSums([this] { ClearFrameStatSets(); });
        } else if (newFrame) {
            ClearFrameStatSets();
        }
        // Counts that missed their rows count afresh next time.
        if (stopped())
            for (AuraChangeCounts& counts : changeCounts_)
                counts.Forget();
        PrepareIntResults();
        stage(CMXEngineThread::kIntResults);
        if (!skip && !stopped())
            AccumulateStatSets();
        if (!skip && store.I1(MX_VAR_NFRAME) > 3 && !stopped()) {
            PrepareAuraLines();
            {
                // Slot 0's B rows also go into the face module's murvex image: its macro values wait
                // while the workers write them.
                const CMXEngineFace::MurvexWrite murvex(MainFace(), w, h);
                murvexRows_ = murvex.Rows();
                // The projections are finished while stage 9 runs.
                RunStagesAlongside(stopped() ? 0u : 1u << CMXEngineThread::kAuraStatistics,
                                   [this] { FinishIntResults(); });
                PutIntCentroids();
                // Slot 0's B lines of group 0 (computation MX_BANK_CNT) give the zones.
                zoneRowsWithAura_ = ZoneStatsMeasurable() && auraMeasured_.size() > MX_BANK_CNT &&
                                    auraMeasured_[MX_BANK_CNT] != 0;
                if (zoneRowsWithAura_)
                    zoneRows_.resize(static_cast<std::size_t>(height));
                PrepareAuraShares();
                if (!stopped())
                    RunAuraRows(height);
                zoneRowsMeasured_ = zoneRowsWithAura_ && !stopped();
                zoneRowsWithAura_ = false;
                murvexRows_ = nullptr;
            }
            FinishAuraLines();
        } else {
            FinishIntResults();
            PutIntCentroids();
        }
        if (!skip && !stopped()) {
            MotionAutoReset();
            UpdateGroupResults();
            core_->ldPack->Calc();
        }
    } else {
        CMXEngineProcF& procF = *core_->procF;
        if (procF.Ready())
            procF.RunStep();
        // The planes take the picture of the last finished step.
        const auto picture = procF.LockPicture();
        stage(CMXEngineThread::kResultPlanesFromBase);
    }
    if (!DeviceReady())
        return false; // the stages above stopped at the failure

    PublishStatSets();

    if (inCall_.load() == 0 && run && !skip) {
        // Every group's record exists before the workers step them side by side.
        for (int g = groups > 1 ? 1 : 0; g < groups; ++g)
            virtualPositions_.try_emplace(g);
        if (groups > 1)
            stage(CMXEngineThread::kVirtualPosition);
        else
            RunVirtualPosition(0);
    }
    besideFacePass.reset();
    if (run && !faceSlotsUpdated)
        TriggerFace();
    if (run && !stopped()) {
        float contrast = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
        // Without a face there is nothing for the workers to measure.
        mx::RECT face{};
        if (LargestFace(face)) {
            stage(CMXEngineThread::kFaceContrast);
            for (const auto& worker : workers_)
                if (worker) {
                    contrast = std::max(contrast, worker->face.maxContrast);
                    left += worker->face.leftMean;
                    right += worker->face.rightMean;
                }
        }
        store.PutF1(MX_VAR_STAT_RES_P31, contrast, 0, true);
        store.PutF1(MX_VAR_STAT_RES_P32,
                    left + right > 0.0f ? std::fabs(left - right) * 100.0f / (left + right) : left + right, 0,
                    true);
    }
    if (inCall_.load() == 0 && run && !skip) {
        CalcSpreadValues();
        CalcAsymmetryValues();
        if (groups > 1)
            stage(CMXEngineThread::kGroupStates);
        else
            UpdateState(0);
    }
    SelectBestGroup();
    const CMXEngineCorrelation::PassTicket pass = core_->correlation->SignalPass();

    if (!skip)
        DrawResultImages();
    CollectFaceStates();
    if (!stopped()) {
        store.PutF1(MX_VAR_FPSOUTR, AddToMeter(kEmittedMeter), 0, true);
        store.PutI1(MX_VAR_NFRAME, store.I1(MX_VAR_NFRAME) + 1, 0, true);
    }
    if (pass.worker) {
        const CallGuard<std::atomic<int>> waiting(&moduleWaits_);
        core_->correlation->WaitPass(pass);
    }
    return true;
}
