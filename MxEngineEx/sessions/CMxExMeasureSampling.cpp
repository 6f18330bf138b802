// The measurement's sampling: the event handler, the per-frame step with its two sample rings, photos and
// time limit, the statistics values of the series, the result events, and the automatic start of a batch run.
#include <algorithm>
#include <array>
#include <cwchar>
#include <mutex>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/views/CMxExMenu.h"

namespace {

// Background runs take no series entries during their first 200 ms.
constexpr std::int64_t kBackgroundSettleMks = 200000;
constexpr double kPhotoIntervalSeconds = 10.0;
constexpr std::size_t kIntervalSamples = 60;

// A batch run ("/measure") starts its measurement once per process, when its video passes "/measure_start".
struct BatchStart {
    std::mutex mutex; // guards read
    bool read = false;
    std::atomic<bool> armed{false};
};

BatchStart& ProcessBatchStart() {
    static BatchStart* start = new BatchStart; // shared by the process's instances until it ends
    return *start;
}

} // namespace

void CMxExMeasure::ResetBatchStartForTesting() {
    BatchStart& batch = ProcessBatchStart();
    std::lock_guard lock(batch.mutex);
    batch.read = false;
    batch.armed.store(false);
}

void CMxExMeasure::OnNewVar(int id, int index) {
    CMxEngine21& engine = app->Engine();
    if (stateWord.load() == -3 && (id == MX_VAR_STAT_RES_P26 || id == MX_VAR_STAT_RES_P27)) {
        const float value = engine.GetF1(id);
        std::lock_guard lock(measureLock_);
        tagSERIES& series = sets_[0][id];
        series.median = series.shownM = value;
        series.computed = true;
        current_.values[id] = value;
    }
    if (id == MX_VAR_NFRAME)
        OnFrame();
    // The engine announces a processed frame while it holds the queue its pulse series are read under, and
    // the event reaches this handler on another thread: the series are read at the next frame step instead,
    // before the sample is taken.
    if (id == MX_VAR_NFRAME_OUTF)
        pulsesDue_.store(true);
    if (id == MX_VAR_RESET && stateWord.load() == -2) {
        ResetSeries();
        stateWord.store(-1);
        backgroundStart_.store(-1);
        Fire(MX_INFO_M_PROGRESS, 0);
    }
    if (index == 0 && id >= kFirstSeries && id <= kLastStatistic) {
        if (AddSample(id))
            FireResultEvents(id);
        else
            Fire(MX_INFO_M_M, id);
    }
}

bool CMxExMeasure::AddSample(int id) {
    CMxEngine21& engine = app->Engine();
    if (engine.GetI1(MX_MACRO_ENABLE) != 0)
        return false;
    std::lock_guard lock(measureLock_);
    const std::int64_t state = stateWord.load();
    const bool sampling = state >= 0 || state == -4;
    const std::int64_t elapsed = GetElapsedMks();
    const std::int64_t background = HubMks() - backgroundStart_.load();
    float value = 0;
    if (sampling || state == -1) {
        value = engine.GetF1(id);
        if (id >= 0 && id < kMeasureVariableCount)
            current_.values[id] = value;
    }
    if (sampling) {
        if (state != -4 || background >= kBackgroundSettleMks) {
            const auto series = sets_[0].find(id);
            if (series != sets_[0].end())
                series->second.entries.Push(tagVTV{elapsed, background, value});
        }
        recentCountdown_ = kRecentCountdown;
        return true;
    }
    if (recentCountdown_ > 0) {
        --recentCountdown_;
        return true;
    }
    return false;
}

void CMxExMeasure::FireResultEvents(int id) {
    for (int info = MX_INFO_M_M; info <= MX_INFO_M_CMAX; ++info)
        Fire(info, id);
}

void CMxExMeasure::OnFrame() {
    if (AbortDepth() != 0) {
        Finish();
        return;
    }
    if (pendingStarts_.load() != 0 && !IsStarted())
        Start(pendingMeasure_.load(), pendingPeriod_.load());
    const std::int64_t stepMks = HubMks();
    const CMxExLDQuestion question = app->QuestionTest().GetCurrentQuestion();

    // Read before the measurement lock is taken: the engine fires statistics events, which take that lock,
    // while it holds its queue, which the pulse series are read under.
    const bool pulses = pulsesDue_.exchange(false);
    std::array<float, kPulseBins> pulseA{};
    std::array<float, kPulseBins> pulseB{};
    if (pulses) {
        app->Engine().GetStatPulseHR(pulseA.data(), true);
        app->Engine().GetStatPulseHR(pulseB.data(), false);
    }

    bool timeUp = false;
    {
        std::lock_guard lock(measureLock_);
        if (pulses) {
            std::copy(pulseA.begin(), pulseA.end(), current_.pulseA.begin());
            std::copy(pulseB.begin(), pulseB.end(), current_.pulseB.begin());
        }
        timeUp = SampleFrame(stepMks, question);
    }
    // With the lock let go: the completion takes it itself, and lets it go while it tells the engine.
    if (timeUp)
        Stop(true, false);
}

bool CMxExMeasure::SampleFrame(std::int64_t stepMks, const CMxExLDQuestion& question) {
    std::lock_guard rings(ringLock_);
    current_.sampleTime = HubSeconds();
    current_.time = HubSeconds();
    current_.videoTime = VariantToFloat(app->GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1));
    for (int id : {MX_VAR_FPSIN, MX_VAR_FPSOUTF, MX_VAR_FPSOUTR})
        current_.values[id] = VariantToFloat(app->GetVar(id, 0, mx::VT_R4, 1));
    current_.question = question.number;
    current_.questionStart = question.answerStart;
    current_.questionFlags = question.flags;

    const auto keepRecent = [this] {
        recentRing_.Push(current_);
        while (recentRing_.Count() > kRecentKept)
            recentRing_.PopFront();
    };
    const bool complete = current_.time > 0 && current_.videoTime > 0;
    const std::int64_t state = stateWord.load();
    if (state < 0 && state != -4) {
        keepRecent();
        BatchStart& batch = ProcessBatchStart();
        {
            std::lock_guard read(batch.mutex);
            if (!batch.read) {
                batch.armed.store(OptionSet(L"/measure"));
                batch.read = true;
            }
        }
        if (batch.armed.load()) {
            const double start = std::wcstod(app->GetOptionText(L"/measure_start", 1).c_str(), nullptr);
            if (current_.videoTime > start &&
                app->Engine().GetI1(MX_VAR_NFRAME) >= app->Engine().GetI1(MX_VAR_N0) &&
                batch.armed.exchange(false))
                app->facade->OnMenu(CMxExMenu::ID_ACTION_MEASUREMENT);
        }
        return false;
    }

    if (VariantToInt(app->GetVar(MX_INFO_SAVE_PHOTO, 0, mx::VT_INT, 1)) != 0) {
        std::lock_guard photos(photoLock_);
        if (photos_.empty() || HubSeconds() - photos_.rbegin()->first > kPhotoIntervalSeconds)
            CapturePhoto();
    }
    const bool timeUp = VariantToInt(app->GetVar(MX_INFO_AUTO_CAPTURE, 0, mx::VT_INT, 1)) == 0 &&
                        stepMks - state > TotalMks() && state != -4 &&
                        VariantToInt(app->GetVar(MX_INFO_M_EXTERNAL, 0, mx::VT_INT, 1)) == 0;
    if (timeUp) {
        if (complete)
            keepRecent();
        return true;
    }
    if (complete)
        measurementRing_.Push(current_);
    FeedIntervalQuestion(question);
    return false;
}

// An interval question reads the newest values of II2 (at most 60 samples) with their times.
void CMxExMeasure::FeedIntervalQuestion(const CMxExLDQuestion& question) {
    if ((question.type != L"imin" && question.type != L"imax") || !(question.parameter > 0))
        return;
    std::vector<float> values;
    std::vector<double> times;
    const std::size_t count = measurementRing_.Count();
    for (std::size_t back = 0; back < std::min(count, kIntervalSamples); ++back) {
        const MeasureSample& sample = measurementRing_[count - 1 - back];
        values.push_back(sample.values.empty() ? 0.0f : sample.values[MX_VAR_STAT_RES_II2]);
        times.push_back(sample.sampleTime);
    }
    app->QuestionTest().ApplyIntervalRange(values, times);
}
