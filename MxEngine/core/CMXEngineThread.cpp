#include "MxEngine/core/CMXEngineThread.h"

#include <algorithm>
#include <bit>
#include <new>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/base/MxSpin.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/MxPlaneRoutines.h"

namespace {

constexpr std::size_t kWorkerStackBytes = 1u << 20;
constexpr std::uint32_t kTaskWaitMs = 1000;
// About half a millisecond of yields on an idle machine: longer than the gaps between a frame's stages.
constexpr int kInFlightYields = 400;

} // namespace

CMXEngineThread::CMXEngineThread(CMXEngineBaseCPU* engine, int index, int firstRow, int endRow)
    : engine_(engine), index_(index), firstRow_(firstRow), endRow_(endRow),
      width_(engine->Store().I1(MX_VAR_SIZE)), height_(engine->Store().I2(MX_VAR_SIZE)) {}

CMXEngineThread::~CMXEngineThread() {
    Stop();
}

bool CMXEngineThread::Start(mx::ThreadPriority priority) {
    return thread_.Start(
        [this] {
            Run();
            // A waiter may have looked at IsRunning just before the body returned and be asleep on done_
            // for stages that will now never run: it is told, as after every stage.
            ended_.store(true);
            done_.Word().fetch_add(1);
            done_.Wake();
        },
        kWorkerStackBytes, priority);
}

void CMXEngineThread::Stop() {
    if (!thread_.Joinable())
        return;
    Signal(1u << kQuit);
    thread_.Join();
    ReleaseWaits();
}

void CMXEngineThread::WaitDone(std::uint32_t ms) {
    while (!IsDone() && IsRunning()) {
        // Read before the counts: an end after this look changes the word, and the wait sees that.
        const std::uint32_t seen = done_.Load();
        if (IsDone())
            return;
        done_.Wait(seen, ms);
    }
}

bool CMXEngineThread::IsRunning() const {
    return thread_.Joinable() && !ended_.load();
}

bool CMXEngineThread::Halted() const {
    return engine_->Halted();
}

void CMXEngineThread::Run() {
    while (CMXEngineBaseCPU::CellValue(engine_->stopFlag_) == 0) {
        // The stages of one emission follow each other closely: a short look for the next one spares the
        // sleep and the wake-up between them. While a frame is in flight the look goes on (the frame
        // thread's own work between two stages, or the slowest band of a stage, often outlasts the short
        // look), bounded so that a frame held up elsewhere lets the workers sleep. While the road waits for
        // a module's pass, which wants the processors, the workers do not look at all: they sleep at once.
        const auto idle = [&] { return pending_.Load() == 0; };
        const auto moduleWait = [&] { return engine_->moduleWaits_.load(std::memory_order_relaxed) != 0; };
        const auto frameInFlight = [&] {
            return engine_->framesInFlight_.load(std::memory_order_relaxed) != 0 && !moduleWait();
        };
        const bool sent = SpinWhile([&] { return idle() && !moduleWait(); }) && !idle();
        if (!sent && !YieldWhile(idle, frameInFlight, kInFlightYields)) {
            pending_.Wait(0, kTaskWaitMs);
            continue;
        }
        // Every stage sent by then is taken: a set sent together runs in one go.
        const std::uint32_t pending = pending_.Word().exchange(0, std::memory_order_acq_rel);
        for (std::uint32_t left = pending; left != 0; left &= left - 1)
            taskEvents_[static_cast<std::size_t>(std::countr_zero(left))].Reset();
        if ((pending & (1u << kQuit)) != 0) {
            Finish(std::popcount(pending));
            return;
        }
        const int taking = engine_->stageWorkers_.load(std::memory_order_relaxed);
        for (std::uint32_t left = pending; left != 0; left &= left - 1) {
            const int stage = std::countr_zero(left);
            RunBandStage(*this, stage);
            // The workers left asleep have their share of the frame run by the ones that take the stage.
            if (SharedOutByWorker(stage))
                for (int other = index_ + taking; taking > 0 && other < CMXEngineBaseCPU::kWorkerSlots;
                     other += taking)
                    if (CMXEngineThread* sleeper = engine_->workers_[static_cast<std::size_t>(other)].get())
                        RunBandStage(*sleeper, stage);
        }
        Finish(std::popcount(pending));
    }
}

bool CMXEngineThread::SharedOutByWorker(int stage) {
    // The others hand out chunks that any worker takes, its own band's first.
    return stage != kWindowSums && stage != kIntResults && stage != kAuraRows && stage != kRowJob;
}

void CMXEngineThread::RunBandStage(CMXEngineThread& band, int stage) {
    try {
        band.RunStage(stage);
    } catch (const std::bad_alloc&) {
        // A stage that cannot get its buffers leaves its results as they were; the frame goes on.
    }
    // Other workers take this band's window sums once its delta rows are made, or given up.
    if (stage == kDelta)
        band.MarkDeltaPass(engine_->sumPass_);
}

void CMXEngineThread::RunStage(int stage) {
    switch (stage) {
    case kDelta:
        OnEventDelta();
        break;
    case kWindowSums:
        OnEventSumm();
        break;
    case kResultPlanesFromBase:
        ResetResultPlanes();
        break;
    case kIntResults:
        MakeIntResults();
        break;
    case kFaceContrast:
        FaceContrast();
        break;
    case kGroupStates:
        UpdateGroupStates();
        break;
    case kAuraStatistics:
        OnEventAura();
        break;
    case kAuraRows:
        OnEventAuraRows();
        break;
    case kRowJob:
        engine_->TakeRowJobChunks();
        break;
    case kDrawResults:
        DrawResults();
        break;
    case kStabGradient:
    case kStabShift: {
        // The stabilisation's row tasks on this worker's share; the frame road leaves them to the module's
        // own workers and does not send these stages.
        const int workers = CMXEngineBaseCPU::CellValue(engine_->threadCount_);
        CMXEngineStab& stab = *engine_->core_->stab;
        if (stage == kStabGradient)
            stab.Gradient(index_, workers);
        else
            stab.ApplyShift(index_, workers);
        break;
    }
    case kVirtualPosition:
        VirtualPositions();
        break;
    default:
        // Stages 1 to 3 carry no work (the newest frame enters the frame ring by a change of buffers before
        // the stages, TakeNewestFrame); the sums of stage 8 are made with stage 7.
        break;
    }
}

bool CMXEngineThread::TakesPart(int slot) const {
    return engine_->SlotTakesPart(slot);
}

CMXEngineThread::SourceWork CMXEngineThread::PrepareSourceWork(int slot) const {
    SourceWork work;
    CMXEngineConfigCPU& store = engine_->Store();
    const MXSourceSlot& source = engine_->outputs_[static_cast<std::size_t>(slot)];
    const auto& deltas = engine_->deltaRing_;
    const std::size_t plane = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    FRAME_IMG<float>& floats = *source.floatPlanes;
    FRAME_IMG<short>& shorts = *source.shortPlanes;
    if (deltas.empty() || plane == 0 || floats.Width() != width_ || floats.Height() != 4 * height_ ||
        shorts.Width() != width_ || shorts.Height() != 4 * height_)
        return work;

    // A window holds at least one frame; one frame holds no frame pair, so its sums stay 0.
    const WindowStep window = WindowStepAt(store.I1(source.countVariable), deltas.front()->frameNumber,
                                           store.I1(MX_VAR_NFRAME), store.F1(MX_FILTER_AM));
    if (window.leaves) {
        const auto match = std::find_if(deltas.begin(), deltas.end(),
                                        [&](const auto& d) { return d->frameNumber == window.leavingFrame; });
        if (match != deltas.end() && (*match)->Width() == width_ && (*match)->Height() == height_)
            work.oldestDelta = (*match)->GetImage()->data();
    }
    work.scaleA = window.scaleA;
    work.scaleB = window.scaleB;
    float* f = floats.GetImage()->data();
    work.aSum = f;
    work.bCount = f + plane;
    work.aResult = f + 2 * plane;
    work.bResult = f + 3 * plane;
    std::int16_t* i = shorts.GetImage()->data();
    work.aImage = i;
    work.bImage = i + plane;
    work.valid = true;
    return work;
}

void CMXEngineThread::OnEventDelta() {
    if (Halted())
        return;
    const auto& frames = engine_->frameRing_;
    const int step = engine_->GetFpsTurbo();
    if (frames.size() < 2 || engine_->deltaRing_.empty())
        return;
    // A ring shorter than the frame step compares with the oldest frame it holds.
    const std::size_t back =
        std::min<std::size_t>(step > 1 ? static_cast<std::size_t>(step) : 1u, frames.size() - 1);
    FRAME_IMG<float>& cur = *frames.front();
    FRAME_IMG<float>& old = *frames[back];
    FRAME_IMG<float>& out = *engine_->deltaRing_.front();
    for (const FRAME_IMG<float>* image : {&cur, &old, &out})
        if (image->Width() != width_ || image->Height() != height_)
            return;
    // The two outermost rows at the top and at the bottom are never written.
    const int first = std::max(firstRow_, 2);
    const int end = std::min(endRow_, height_ - 2);
    CMXEngineConfigCPU& store = engine_->Store();
    PlaneSum sum;
    if (first < end) {
        float* o = out.GetImage()->data();
        if (store.I1(MX_VAR_NFRAME) > step) {
            const DeltaSettings settings{store.F1(MX_FILTER_DELTA_LO), store.I1(MX_FILTER_DELTA_STRETCH) != 0,
                                         store.F1(MX_FILTER_CT)};
            sum =
                DeltaKernel(cur.GetImage()->data(), old.GetImage()->data(), o, width_, first, end, settings);
        } else {
            std::fill(o + static_cast<std::size_t>(first) * width_,
                      o + static_cast<std::size_t>(end) * width_, 0.0f);
        }
    }
    records.resize(engine_->outputs_.size());
    for (WorkerSourceRecord& r : records) {
        r.deltaSum = sum.sum;
        r.deltaCount = sum.count;
    }
}

void CMXEngineThread::OnEventSumm() {
    if (Halted() || engine_->deltaRing_.empty())
        return;
    CMXEngineConfigCPU& store = engine_->Store();
    const bool a = store.I1(MX_FILTER_DISABLE_A) == 0;
    const bool b = store.I1(MX_FILTER_DISABLE_B) == 0;
    const float* newest = engine_->deltaRing_.front()->GetImage()->data();
    std::vector<SourceWork> works;
    for (int s = 0; s < static_cast<int>(engine_->outputs_.size()); ++s)
        works.push_back(TakesPart(s) ? PrepareSourceWork(s) : SourceWork{});
    // Each pixel's sums need only its own delta: a band's rows are taken a few at a time by its own worker,
    // right after its delta, and by any worker that is done with its own band and finds that delta made. A
    // band whose delta is not made yet is left to its worker, so nobody waits.
    const auto sumBand = [&](CMXEngineThread& owner) {
        int first = 0;
        int end = 0;
        while (owner.sumChunks.Take(first, end)) {
            first += owner.FirstRow();
            end += owner.FirstRow();
            const std::size_t offset = static_cast<std::size_t>(first) * width_;
            const std::size_t count = static_cast<std::size_t>(end - first) * width_;
            for (std::size_t s = 0; s < works.size(); ++s) {
                const SourceWork& work = works[s];
                if (!work.valid || newest == nullptr)
                    continue;
                WindowSumRows(newest + offset,
                              work.oldestDelta != nullptr ? work.oldestDelta + offset : nullptr,
                              work.aSum + offset, work.bCount + offset, count, WindowSettings{a, b});
                if (a && s < engine_->changeCounts_.size())
                    engine_->changeCounts_[s].Apply(first, end);
            }
        }
    };
    sumBand(*this);
    const auto& workers = engine_->workers_;
    for (std::size_t k = 1; k < workers.size(); ++k) {
        CMXEngineThread* other = workers[(static_cast<std::size_t>(index_) + k) % workers.size()].get();
        if (other != nullptr && other->DeltaPass() >= engine_->sumPass_)
            sumBand(*other);
    }
}

void CMXEngineThread::ResetResultPlanes() {
    CMXEngineConfigCPU& store = engine_->Store();
    if (Halted() || (store.I1(MX_FILTER_DISABLE_A) != 0 && store.I1(MX_FILTER_DISABLE_B) != 0))
        return;
    // The per-pixel frequency module's picture, which the emission holds still meanwhile; rows it has none of
    // (before its first step, or of another frame size) are cleared.
    int pictureWidth = 0;
    int pictureHeight = 0;
    const float* picture = engine_->core_->procF->FrequencyPicture(pictureWidth, pictureHeight);
    if (pictureWidth != width_ || pictureHeight != height_)
        picture = nullptr;
    const std::size_t offset = static_cast<std::size_t>(firstRow_) * width_;
    const std::size_t count = static_cast<std::size_t>(endRow_ - firstRow_) * width_;
    for (int s = 0; s < static_cast<int>(engine_->outputs_.size()); ++s) {
        if (!TakesPart(s))
            continue;
        const SourceWork work = PrepareSourceWork(s);
        if (!work.valid)
            continue;
        for (float* plane : {work.aResult, work.bResult}) {
            if (picture != nullptr)
                MxMemcpy(plane + offset, picture + offset, count * sizeof(float));
            else
                std::fill_n(plane + offset, count, 0.0f);
        }
    }
}

void CMXEngineThread::MakeIntResults() {
    if (Halted())
        return;
    CMXEngineConfigCPU& store = engine_->Store();
    const bool filter = store.I1(MX_FILTER_SP) != 0;
    const float threshold = store.F1(MX_VAR_TH);
    // The zone outline reads every zone's sum of the 16-bit image; the unit's image rows are at hand here.
    const bool zoneOutline = store.I1(MX_FILTER_CONTOUR) == 0;
    const bool halves[2] = {store.I1(MX_FILTER_DISABLE_A) == 0, store.I1(MX_FILTER_DISABLE_B) == 0};
    const std::size_t planes = engine_->projectionRows_.size();
    std::vector<SourceWork> works;
    for (int s = 0; static_cast<std::size_t>(s) < engine_->outputs_.size() && 2 * works.size() < planes; ++s)
        works.push_back(TakesPart(s) ? PrepareSourceWork(s) : SourceWork{});
    const auto make = [&](std::size_t k, int u) {
        const bool b = k % 2 == 1;
        const SourceWork& work = k / 2 < works.size() ? works[k / 2] : SourceWork{};
        mmx_array<float>& rows = engine_->projectionRows_[k];
        if (!work.valid || !halves[b ? 1 : 0] || rows.size() != static_cast<std::size_t>(height_))
            return;
        CMXEngineBaseCPU::IntResultUnit& unit =
            engine_->intResultUnits_[k * CMXEngineBaseCPU::kIntResultUnits + static_cast<std::size_t>(u)];
        unit.columns.SetSize(static_cast<std::size_t>(width_));
        const auto [first, end] = CMXEngineBaseCPU::IntResultUnitRows(u, height_);
        const ResultSettings settings{b ? work.scaleB : work.scaleA, threshold, filter};
        std::int16_t* image = b ? work.bImage : work.aImage;
        unit.sum = ResultBand(b ? work.bCount : work.aSum, settings, b ? work.bResult : work.aResult, image,
                              width_, height_, first, end, unit.columns.data(), rows.data(), scratch_);
        if (zoneOutline)
            unit.zones.Measure(image, width_, height_, first, end);
        else
            unit.zones.Forget();
        unit.pass = engine_->projectionPass_;
    };
    const auto takeUnits = [&](CMXEngineThread& owner) {
        const int units = owner.intResultUnits;
        int item = 0;
        int next = 0;
        while (units > 0 && owner.intResultUnitChunks.Take(item, next))
            make(static_cast<std::size_t>(item / units), owner.firstIntResultUnit + item % units);
    };
    takeUnits(*this);
    const auto& workers = engine_->workers_;
    for (std::size_t k = 1; k < workers.size(); ++k)
        if (CMXEngineThread* other = workers[(static_cast<std::size_t>(index_) + k) % workers.size()].get())
            takeUnits(*other);
}

void CMXEngineThread::OnEventAura() {
    if (Halted())
        return;
    auraDeltas_.clear();
    for (const auto& delta : engine_->deltaRing_) {
        // The change rate reads every entry at the frame's size.
        if (delta->Width() != width_ || delta->Height() != height_)
            break;
        auraDeltas_.push_back({delta->frameNumber, delta->GetImage()->data()});
    }
    CMXEngineConfigCPU& store = engine_->Store();
    if (store.I1(MX_FILTER_DISABLE_A) == 0)
        for (const int s : aOutputs)
            if (TakesPart(s))
                AuraSource(s, false);
    if (store.I1(MX_FILTER_DISABLE_B) == 0)
        for (const int s : bOutputs)
            if (TakesPart(s))
                AuraSource(s, true);
}

void CMXEngineThread::AuraSource(int slot, bool b) {
    if (static_cast<std::size_t>(slot) >= engine_->mainStatSets_.size())
        return;
    const SourceWork work = PrepareSourceWork(slot);
    if (!work.valid)
        return;
    CMXEngineConfigCPU& store = engine_->Store();
    std::vector<std::vector<CMXEngineAura6>>& auras = b ? engine_->core_->auraB : engine_->core_->auraA;
    const int groups = std::min(static_cast<int>(auras.size()), MX_BANK_CNT);
    const int firstGroup = groups > 1 ? 1 : 0;
    StatLineSetGroup& sets = engine_->mainStatSets_[static_cast<std::size_t>(slot)];
    const short* image = b ? work.bImage : work.aImage;
    // Stage 7 has ended: the units' zone sums of this frame's image are made (the outline takes the image
    // itself when one is missing).
    zoneBands_.clear();
    const std::size_t plane = 2 * static_cast<std::size_t>(slot) + (b ? 1 : 0);
    for (int u = 0; u < CMXEngineBaseCPU::kIntResultUnits; ++u) {
        const CMXEngineBaseCPU::IntResultUnit* unit = engine_->MadeIntResultUnit(plane, u);
        zoneBands_.push_back(unit != nullptr ? &unit->zones : nullptr);
    }
    for (int g = firstGroup; g < groups; ++g) {
        std::vector<CMXEngineAura6>& objects = auras[static_cast<std::size_t>(g)];
        if (static_cast<std::size_t>(slot) >= objects.size())
            continue;
        CMXEngineAura6& aura = objects[static_cast<std::size_t>(slot)];
        StatLineSet& set = sets[static_cast<std::size_t>(g)];
        aura.SetGroupIndex(g);
        aura.SetZoneBands(zoneBands_);
        aura.Process(image, width_, height_);
        aura.SetZoneBands({});
        aura.FillStatBlock(b ? set.b : set.a);
    }
    for (int g = firstGroup; g < groups; ++g) {
        StatLineSet& set = sets[static_cast<std::size_t>(g)];
        AuraStatInput input;
        input.b = b;
        input.plane = b ? work.bResult : work.aResult;
        input.width = width_;
        input.height = height_;
        input.histFn = store.I1(MX_VAR_STAT_CFG_HISTFN);
        // Slot 0's B rows also go into the face module's murvex image, which its macro values are read from.
        input.faceBuffer = b && slot == 0 ? engine_->murvexRows_ : nullptr;
        if (!b) {
            input.deltaRing = auraDeltas_;
            input.window = store.I1(engine_->outputs_[static_cast<std::size_t>(slot)].countVariable);
            if (static_cast<std::size_t>(slot) < engine_->changeCounts_.size())
                input.changes = &engine_->changeCounts_[static_cast<std::size_t>(slot)];
        }
        engine_->BeginAuraLines(slot, b, g, input, b ? set.b : set.a);
    }
}

void CMXEngineThread::OnEventAuraRows() {
    engine_->TakeAuraRowChunks(auraShares_, static_cast<std::size_t>(index_));
}

void CMXEngineThread::FaceContrast() {
    face = {};
    mx::RECT rect{};
    if (Halted() || !engine_->LargestFace(rect) || !engine_->currentResult_)
        return;
    const FRAME_IMG<float>& picture = *engine_->currentResult_;
    if (picture.Width() != width_ || picture.Height() != height_)
        return;
    const int workers = CMXEngineBaseCPU::CellValue(engine_->threadCount_);
    face = FaceAreaContrast(engine_->currentResult_->GetImage()->data(), width_, height_, rect, index_,
                            workers, engine_->gaussKernel_);
}

void CMXEngineThread::VirtualPositions() {
    const int groups = engine_->groupCount_.load();
    const int workers = CMXEngineBaseCPU::CellValue(engine_->threadCount_);
    if (workers <= 0 || Halted())
        return;
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g)
        if (g % workers == index_)
            engine_->RunVirtualPosition(g);
}

void CMXEngineThread::UpdateGroupStates() {
    const int groups = engine_->groupCount_.load();
    const int workers = CMXEngineBaseCPU::CellValue(engine_->threadCount_);
    if (workers <= 0)
        return;
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g)
        if (g % workers == index_)
            engine_->UpdateState(g);
}
