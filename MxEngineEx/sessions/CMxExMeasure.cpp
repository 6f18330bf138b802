// The measurement's lifecycle: its state, start (with the deferral to the 30th frame and the fit of a batch
// run's period to its video), stop, abort, completion, reset, the relax pictures and the settings group
// "Measure".
#include "MxEngineEx/sessions/CMxExMeasure.h"

#include <algorithm>
#include <cwchar>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMXAILive5s.h"
#include "MxEngineEx/views/CMxExStat.h"

namespace {

constexpr std::uintptr_t kMeasurementTimer = 103;
constexpr std::uintptr_t kHistogramCycleTimer = 109;
constexpr unsigned kMeasurementTimerMs = 10;
constexpr int kOptionChars = 1024;
constexpr int kDocumentChars = 1024;
// The AI client's measurement text is as long as the settings store lets a text be.
constexpr int kNeuroTextChars = 8388608;
constexpr float kMinFrameRate = 0.01f;
constexpr double kMinHistogramSpan = 10.0;

// The core's group of the settings; empty without a settings interface.
std::wstring CoreGroup(CMxEngineExNS::CMxEngineExRegInterface* settings, const wchar_t* name) {
    wchar_t group[1024] = {};
    if (settings != nullptr)
        settings->RegCoreGroup(name, group, static_cast<int>(std::size(group)));
    return group;
}

} // namespace

CMxExMeasure::CMxExMeasure(CMxExHub* hub) : app(hub), wholeRef(hub, this) {
    current_.values.assign(kMeasureVariableCount, 0.0f);
    current_.pulseA.assign(kPulseBins, 0.0f);
    current_.pulseB.assign(kPulseBins, 0.0f);
    current_.question = -1;
    for (int set = 0; set < kSeriesSets; ++set)
        ClearSeries(set);
}

CMxExMeasure::~CMxExMeasure() {
    StopListening();
}

// ---- queries ----

bool CMxExMeasure::IsStarted() const {
    const std::int64_t state = stateWord.load();
    return state >= 0 || state == -4;
}

bool CMxExMeasure::IsReady() const {
    return stateWord.load() == -2;
}

bool CMxExMeasure::IsBusy() const {
    return stateWord.load() < -2 || completionCount.load() != 0;
}

std::int64_t CMxExMeasure::GetElapsedMks() const {
    const std::int64_t state = stateWord.load();
    return state < 0 ? state : HubMks() - state;
}

bool CMxExMeasure::CanSaveResults() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    return (db == nullptr || !db->IsAborted()) && !wholeRef.htmlOnly.load();
}

std::int64_t CMxExMeasure::HubMks() const {
    return app->ClockMks();
}

double CMxExMeasure::HubSeconds() const {
    return static_cast<double>(app->ClockMks()) / 1e6;
}

// The framework main window raises the depth for good when it goes: every later stop is an abort.
int CMxExMeasure::AbortDepth() const {
    return abortDepth_.load() + app->mainWindowDestroyed.load();
}

void CMxExMeasure::Fire(int id, int index) {
    if (app->started.load())
        Dispatch(app, id, index, app->GetCoreId());
}

void CMxExMeasure::HoldBack(int id, float value) {
    std::lock_guard lock(measureLock_);
    heldBack_.push_back({false, id, value});
}

void CMxExMeasure::HoldBackProgress() {
    std::lock_guard lock(measureLock_);
    heldBack_.push_back({true, MX_INFO_M_PROGRESS, 0});
}

void CMxExMeasure::TellHeldBack() {
    std::vector<HeldBack> told;
    {
        std::lock_guard lock(measureLock_);
        told.swap(heldBack_);
    }
    for (const HeldBack& item : told) {
        if (item.progress)
            Fire(item.id, 0);
        else
            app->Engine().PutF1(item.id, item.value);
    }
}

bool CMxExMeasure::OptionSet(const wchar_t* option) {
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    return host != nullptr && host->IsOptionSet(option, 1);
}

// ---- start ----

bool CMxExMeasure::Start(bool measure, double periodSeconds) {
    CMxEngine21& engine = app->Engine();
    if (engine.GetI1(MX_MACRO_ENABLE) != 0)
        return false;
    const int frames = engine.GetI1(MX_VAR_NFRAME);
    Busy busy(completionCount);
    if (frames < kStartFrames) {
        pendingMeasure_.store(measure);
        pendingPeriod_.store(periodSeconds);
        pendingStarts_.fetch_add(1);
        return true;
    }
    pendingStarts_.store(0);
    engine.Sync(0);
    FitPeriodToVideo();
    if (periodSeconds >= 0) {
        periodMks.store(static_cast<std::int64_t>(periodSeconds * 1e6));
        periodExtensionMks.store(0);
    }

    // A run still going ends first, on the lock of its own completion.
    if (measure && IsStarted())
        Stop(true, false);
    // Declared before the lock, which it outlives.
    const TellOnRelease tell(*this);
    std::lock_guard lock(measureLock_);
    if (!measure) {
        ResetSeries();
        stateWord.store(-4);
        backgroundStart_.store(HubMks());
        current_.time = current_.videoTime = 0;
        return true;
    }
    checkValue_ = 0;
    ResetSeries();
    {
        std::lock_guard rings(ringLock_);
        measurementRing_.Clear();
    }
    wholeRef.Reset();
    questionRefs_.clear();
    HoldBack(MX_VAR_STAT_RES_P36, -1.0f);
    engine.PutI1(MX_FILTER_PAUSE, 0);
    engine.PutI1(MX_VAR_NDROP, 0);
    if (OptionSet(L"/measure"))
        NameBatchItem();
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->StartSession(nullptr, nullptr);
    CMxExStatHist& histogram = app->Stat().adapters[0];
    histogram.SetMaxT(0);
    histogram.SetTBest(-1, -1);
    if (!histogram.IsStarted())
        histogram.Start(true, true, static_cast<double>(periodExtensionMks.load()) / 1e6, -1);
    current_.time = current_.videoTime = 0;
    stateWord.store(HubMks());
    app->SetMainWindowTimer(kMeasurementTimer, kMeasurementTimerMs);
    HoldBackProgress();
    savedCameraFlags_ = app->GetCamDefaults();
    app->EnableCameraFlags(0, L"Focus");
    return true;
}

// A batch run ("/measure" over a video file) ends before the video does: the period leaves room for the
// engine's start-up window W (its N0 frames at the frame rate, and 10 s). A video of unknown length, or one
// too short for W, keeps the period: a period of 0 or less would end the measurement at its first frame.
void CMxExMeasure::FitPeriodToVideo() {
    if (!OptionSet(L"/measure") || !app->IsPlayingFile())
        return;
    CMxEngine21& engine = app->Engine();
    const float length = VariantToFloat(app->GetVar(MX_INFO_TIME_VIDEO_LEN, 0, mx::VT_R4, 1));
    const float period = VariantToFloat(app->GetVar(MX_INFO_M_PERIOD, 0, mx::VT_R4, 1));
    const int frames = engine.GetI1(MX_VAR_N0);
    float rate = 0;
    const std::wstring fps = app->GetOptionText(L"/fps", 1);
    if (!fps.empty()) {
        rate = static_cast<float>(std::wcstod(fps.c_str(), nullptr));
    } else {
        rate = engine.GetF1(MX_VAR_FPSMAXR);
        if (engine.GetI1(MX_VAR_FPS_TURBO) > 1)
            rate = 0;
    }
    if (rate < kMinFrameRate)
        rate = engine.GetF1(MX_VAR_FPSIN);
    const float window = rate > 0 ? static_cast<float>(frames) * 1.5f / rate + 10.0f : 10.0f;
    if (window + period > length && length > 0 && length - window > 0)
        app->facade->PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(length - window), 1);
}

// Each video of a batch run gets an item of its own, named after the video and the engine's group.
void CMxExMeasure::NameBatchItem() {
    std::wstring document = app->CurrentDocument();
    if (document.size() > kDocumentChars - 1)
        document.resize(kDocumentChars - 1);
    const std::size_t slash = document.find_last_of(L"\\/");
    const std::wstring title = slash == std::wstring::npos ? document : document.substr(slash + 1);
    const int group = app->Engine().GetI1(MX_VAR_GROUP_BASE);
    const int frames = app->Engine().GetI1(MX_VAR_N0_RQST);
    wchar_t name[kDocumentChars + 64];
    if (group < 0)
        std::swprintf(name, std::size(name), L"n%03d_%ls", frames, title.c_str());
    else
        std::swprintf(name, std::size(name), L"g%d_n%03d_%ls", group, frames, title.c_str());
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->NewItem(name);
}

// ---- stop, abort, completion ----

bool CMxExMeasure::Stop(bool lock, bool reset) {
    // One stop at a time: a second one while the run is still being completed finds nothing to stop.
    if (!IsStarted() || stopUnderWay_.exchange(true))
        return false;
    // Frames arriving meanwhile are dropped.
    app->halt.fetch_add(1);
    // Completed on its own lock: the completion lets the lock go while it tells the engine.
    Complete(lock);
    std::unique_lock held(measureLock_, std::defer_lock);
    if (lock)
        held.lock();
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db != nullptr) {
        if (AbortDepth() != 0)
            db->AbortSession(true);
        db->StopSession(true);
    }
    if (app->HasCaptureWindow())
        app->RestoreCameraFlags(savedCameraFlags_, L"Focus");
    savedCameraFlags_.clear();
    if (reset)
        Reset();
    if (OptionSet(L"/measure")) {
        // A batch run ends with its measurement: intake stays suspended and the host is asked to close, on
        // the GUI thread whatever thread completed the run.
        app->halt.fetch_add(1);
        app->AskHostToClose();
    }
    app->halt.fetch_sub(1);
    stopUnderWay_.store(false);
    return true;
}

bool CMxExMeasure::Finish() {
    abortDepth_.fetch_add(1);
    const bool stopped = Stop(true, false);
    abortDepth_.fetch_sub(1);
    app->LiveAI().Reset(false);
    return stopped;
}

bool CMxExMeasure::Complete(bool lock) {
    // Declared before the lock, which it outlives.
    const TellOnRelease tell(*this);
    std::unique_lock held(measureLock_, std::defer_lock);
    if (lock)
        held.lock();
    Busy busy(completionCount);
    UpdateQuestionRefs();
    checkValue_ = VariantToFloat(app->GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1));
    stateWord.store(-3);

    // The histograms give the engine their results as they stop, and the measurements listening to the
    // engine take them under their own locks: the lock is let go meanwhile (see TellOnRelease).
    if (lock)
        held.unlock();
    std::array<CMxExStatHist, 5>& histograms = app->Stat().adapters;
    CMxExStatHist& main = histograms[0];
    main.MakeBT(true);
    const bool aborted = AbortDepth() != 0;
    if (main.IsStarted()) {
        histograms[3].Clone(main, 2, 0, 0);
        histograms[1].Clone(main, -1, 0, 0);
        histograms[2].Clone(main, 1, 0, 0);
        main.Stop(0, aborted);
        histograms[1].Stop(1, aborted);
        histograms[2].Stop(2, aborted);
    }
    if (lock)
        held.lock();
    app->KillMainWindowTimer(kHistogramCycleTimer);

    if (!app->stopping.load() && app->MainWindowReady() && app->Engine().GetI1(MX_FILTER_SKIP) == 0) {
        SplitSeries();
        app->LiveAI().Evaluate();
        std::int64_t result = -1;
        if (!aborted && ComputeSet(0, 0)) {
            ComputeSet(1, 1);
            ComputeSet(2, 2);
            main.SaveAsImage(0);
            wholeRef.BuildVariableTable();
            for (const auto& [id, value] : wholeRef.TakeIndicators())
                HoldBack(id, value);
            WriteResults();
            wholeRef.WriteHtmlResult();
            result = -2;
        }
        stateWord.store(result);
        if (!aborted)
            WritePhotoZip();
    } else {
        // Nothing was computed: idle again, so that whoever waits for the measurement to be done is not kept
        // waiting for good.
        stateWord.store(-1);
    }

    HoldBackProgress();
    app->KillMainWindowTimer(kMeasurementTimer);
    {
        // The samples of a long run hold hundreds of megabytes: their storage goes with them.
        std::lock_guard rings(ringLock_);
        measurementRing_.Reset(measurementRing_.Capacity());
    }
    backgroundStart_.store(-1);
    ClearPhotos();
    main.SetMaxT(std::max<double>(app->Engine().GetF1(MX_FILTER_DPT), kMinHistogramSpan));
    return true;
}

void CMxExMeasure::ResetSeries() {
    std::lock_guard lock(measureLock_);
    for (int set = 0; set < kSeriesSets; ++set)
        ClearSeries(set);
}

void CMxExMeasure::Reset() {
    std::lock_guard lock(measureLock_);
    ResetSeries();
    {
        std::lock_guard rings(ringLock_);
        measurementRing_.Clear();
    }
    wholeRef.Reset();
    questionRefs_.clear();
    app->ClearRelaxPictures();
    ClearPhotos();
}

bool CMxExMeasure::CheckRelax() {
    if (app->Engine().GetI1(MX_MODE_RELAX) == 0 || !IsStarted())
        return true;
    app->TickRelaxPictures();
    return true;
}

// ---- settings ----

void CMxExMeasure::LoadSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring name = CoreGroup(settings, L"Measure");
    const wchar_t* group = name.c_str();
    long long period = periodMks.load();
    settings->RegLoad(group, L"period", period);
    periodMks.store(period);
    periodExtensionMks.store(0);
    int fast = fastFlag.load();
    settings->RegLoad(group, L"fast", fast);
    fastFlag.store(fast);
    int open = openFlag.load();
    settings->RegLoad(group, L"open", open);
    openFlag.store(open);
    const std::wstring current = VariantToText(app->GetVar(MX_INFO_AI_NEURO40, 1, mx::VT_BSTR, 1));
    // Only the pages the text takes are ever touched.
    std::unique_ptr<wchar_t[]> text(new wchar_t[kNeuroTextChars]);
    text[0] = L'\0';
    settings->GetProfileStringEx(group, L"neuro40", text.get(), kNeuroTextChars, current.c_str());
    text[kNeuroTextChars - 1] = L'\0';
    app->facade->PutVar(MX_INFO_AI_NEURO40, 1, mx::Variant::Text(text.get()), 1);
}

void CMxExMeasure::SaveSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring name = CoreGroup(settings, L"Measure");
    const wchar_t* group = name.c_str();
    settings->RegSave(group, L"period", static_cast<long long>(periodMks.load()));
    settings->RegSave(group, L"fast", fastFlag.load());
    settings->RegSave(group, L"open", openFlag.load());
    const std::wstring text = VariantToText(app->GetVar(MX_INFO_AI_NEURO40, 1, mx::VT_BSTR, 1));
    settings->WriteProfileStringEx(group, L"neuro40", text.c_str());
}

// ---- for the reference records and the tests ----

bool CMxExMeasure::HasSeries(int id) {
    std::lock_guard lock(measureLock_);
    return sets_[0].count(id) != 0;
}

tagSERIES CMxExMeasure::SeriesCopy(int set, int id) {
    std::lock_guard lock(measureLock_);
    const SeriesSet& chosen = Set(set);
    const auto found = chosen.find(id);
    return found != chosen.end() ? found->second : tagSERIES();
}

std::shared_ptr<CMxExMeasureRef> CMxExMeasure::QuestionRef(int question) {
    std::lock_guard lock(measureLock_);
    const auto found = questionRefs_.find(question);
    return found != questionRefs_.end() ? found->second : nullptr;
}

std::size_t CMxExMeasure::QuestionRefCount() {
    std::lock_guard lock(measureLock_);
    return questionRefs_.size();
}

std::wstring CMxExMeasure::SavedCameraFlags() {
    std::lock_guard lock(measureLock_);
    return savedCameraFlags_;
}

void CMxExMeasure::PushSampleForTesting(const MeasureSample& sample) {
    std::lock_guard lock(measureLock_);
    std::lock_guard rings(ringLock_);
    measurementRing_.Push(sample);
}
