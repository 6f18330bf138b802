// The live client's evaluation step, its window and what it publishes.
#include "MxEngineEx/sessions/CMXAILive5s.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "platform/base/Beep.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// Carries out a live evaluation step and publishes what comes out of it. Evaluate decides under
// mutex_ whether the window goes on or restarts, loads the pack if none is loaded, samples the
// engine into features_ and, once enough rows are counted, lets Step run the models and add the
// outputs to window_. Results leave on two paths: single numbers as engine variables, and series
// of up to 20 values in series_, which resultMutex_ guards. Choosing a configuration just drops
// the pack, so the next step loads the new one. mutex_ is recursive because Reset and SaveLog take
// it again inside a step.
constexpr std::size_t kResultValues = 20;
constexpr int kCounterWrap = 1000000;
constexpr int kCounterRestart = 1000;
constexpr int kMeasurementBackground = -4;
constexpr std::uint32_t kHandBeep = 16;
constexpr std::uint32_t kSimpleBeep = 0xFFFFFFFF;
constexpr auto kBeepPause = std::chrono::milliseconds(500);

} // namespace

CMXAILive5s::CMXAILive5s(CMxExHub* hub, std::wstring folder) : app(hub), folder_(std::move(folder)) {
    // The listing holds the numbered names from key 0 up and the newest file once more under key
    // -1, so negative keys stay out of configs_ and the newest is looked up by itself.
    const std::map<int, std::wstring> listed = ListAiConfigs(folder_ + L"MxAI/");
    for (const auto& [key, name] : listed)
        if (key >= 0)
            configs_.push_back({name, 0});
    if (const auto newest = listed.find(-1); newest != listed.end())
        SelectConfigNamed(newest->second);
    // -1 stands for no window result yet. While the hub has not started, these calls fill the
    // series without sending an event.
    PutResultValue(MX_INFO_AI_P38, -1.0f);
    PutResultValue(MX_INFO_AI_P36, -1.0f);
    PutResultValue(MX_INFO_AI_P37, 0.0f);
    PutResultValue(MX_INFO_AI_P41, 0.0f);
}

CMXAILive5s::~CMXAILive5s() {
    // The beeps touch no client state, but their threads must not outlive the client that holds them.
    {
        std::lock_guard lock(beepMutex_);
        // Joining under beepMutex_ cannot deadlock, since a beep thread touches its own done flag
        // and not the lock. A thread in the pause between two beeps makes this wait up to about
        // half a second.
        for (Beep& beep : beeps_)
            beep.thread.join();
        beeps_.clear();
    }
    std::lock_guard lock(mutex_);
    SaveLog();
    // Cleared after SaveLog, which needs app for the file name and writes nothing when it is null.
    app = nullptr;
}

float CMXAILive5s::Info(int id) {
    return VariantToFloat(app->GetVar(id, 0, mx::VT_R4, 1));
}

int CMXAILive5s::LiveMode() {
    return VariantToInt(app->GetVar(MX_INFO_AI_LIVE, 0, mx::VT_INT, 1));
}

// Tenths to seconds: 30 gives 3.0, and the special value 1 counts as 50 and gives 5.0.
double CMXAILive5s::WindowSeconds() const {
    const int tenths = averaging.load();
    return (tenths == 1 ? 50 : tenths) / 10.0;
}

double CMXAILive5s::GetBufferedSeconds() {
    std::lock_guard lock(mutex_);
    const float fps = app != nullptr ? app->Engine().GetF1(MX_VAR_FPSMAXR) : 0.0f;
    // windowEntries_ is the size set by the last Reset, so a changed averaging shows here after
    // the next restart. 125 entries at 25 frames per second give 5 s.
    return fps != 0.0f ? static_cast<double>(windowEntries_) / fps : 0.0;
}

// Takes resultMutex_ and not mutex_, so a reader need not wait for a whole evaluation step.
float CMXAILive5s::SeriesValue(int number, int index) const {
    std::lock_guard lock(resultMutex_);
    const auto found = series_.find(number);
    return found != series_.end() && index >= 0 && index < static_cast<int>(found->second.size())
               ? found->second[index]
               : 0.0f;
}

void CMXAILive5s::SetConfigs(std::vector<Config> configs) {
    std::lock_guard lock(mutex_);
    configs_ = std::move(configs);
    current_ = configs_.empty() ? -1 : 0;
    DropPack();
}

void CMXAILive5s::SelectConfigNamed(const std::wstring& name) {
    const auto same = [&name](const Config& config) { return mx::EqualsNoCase(config.name, name); };
    const auto found = std::find_if(configs_.begin(), configs_.end(), same);
    const int index =
        found != configs_.end() ? static_cast<int>(found - configs_.begin()) : (configs_.empty() ? -1 : 0);
    // Choosing the current configuration again keeps its loaded pack; another index drops it, and
    // LoadPack reads the new one at the next step.
    if (index != current_)
        DropPack();
    current_ = index;
}

std::wstring CMXAILive5s::SelectConfig(int index) {
    std::lock_guard lock(mutex_);
    // An index outside the list changes nothing and gives an empty name.
    if (index < 0 || index >= static_cast<int>(configs_.size()))
        return std::wstring();
    current_ = index;
    DropPack();
    // The stored name is what IsActive reads back at its first call after the hub has started.
    if (app != nullptr)
        if (CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load())
            reg->WriteProfileStringEx(L"Settings", L"AI", configs_[index].name.c_str());
    Reset(false);
    return configs_[index].name;
}

// A null pack_ is the sign for LoadPack to load. settings_ keeps the old pack's values until then.
void CMXAILive5s::DropPack() {
    pack_.reset();
    packInfo_.clear();
}

void CMXAILive5s::LoadPack() {
    // Returns at once while a pack is loaded, so the loading time falls on the first step after a
    // selection. If the model file is missing, pack_ stays null and the next step looks for it
    // again.
    if (pack_ != nullptr || app == nullptr || current_ < 0)
        return;
    const std::wstring path = folder_ + L"MxAI/" + configs_[current_].name;
    std::error_code error;
    const std::filesystem::path file = mx::ToFsPath(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        packInfo_.clear();
        return;
    }
    pack_ = std::make_unique<CMxAIPack>(path);
    // The settings lie beside the model under the same base name: "a.txt" goes with "a.xml".
    // Without that file the defaults hold.
    settings_ = AiPackSettings::Load(RemoveExtension(path) + L".xml");
    configs_[current_].count = static_cast<long long>(pack_->Outputs());
    for (const AiPreset& preset : settings_.presets)
        app->PutVar(preset.id, 0,
                    preset.isFloat ? mx::Variant::Float(preset.floatValue)
                                   : mx::Variant::Int(mx::VT_INT, preset.intValue),
                    1);
    rangeScale.store(settings_.KA);
    rangeOffset.store(settings_.KB);
    const auto size = std::filesystem::file_size(file, error);
    // Kept as "[name],size,[time]" for WriteAiData, which exports it as the profile.
    packInfo_ =
        mx::Utf8ToWide(mx::FormatC("[%s],%lld,[%s]", mx::WideToUtf8(configs_[current_].name).c_str(),
                                   static_cast<long long>(error ? 0 : size),
                                   LocalSecondText(std::filesystem::last_write_time(file, error)).c_str()));
    // The ring's rows were sampled under the previous settings and must not reach the new pack's
    // models.
    features_.ClearRing();
}

int CMXAILive5s::WindowFrames(float* fps) {
    return AiWindowFrames(averaging.load(), app->Engine().GetF1(MX_VAR_FPSMAXR), fps);
}

// Besides answering, this reads the stored configuration once and withdraws the published result
// when activity ends. With averaging 0 it returns before doing either.
bool CMXAILive5s::IsActive() {
    if (averaging.load() == 0) {
        wasActive_ = false;
        return false;
    }
    const bool started = app != nullptr && app->started.load();
    if (started && !settingsRead_) {
        // Set before the registry interface is asked for, so there is one attempt per client. A
        // later SelectConfig is therefore not undone by a second read.
        settingsRead_ = true;
        if (CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load()) {
            wchar_t name[260] = {};
            if (reg->GetProfileStringEx(L"Settings", L"AI", name, 260, L"") > 0)
                SelectConfigNamed(name);
        }
    }
    const bool active = started && !app->stopping.load() && LiveMode() != 0;
    // wasActive_ limits this to the step on which activity ends; later inactive steps leave the
    // variable alone.
    if (!active && wasActive_)
        app->Engine().PutF1(MX_VAR_STAT_RES_P38, -1.0f);
    wasActive_ = active;
    return active;
}

void CMXAILive5s::Reset(bool withQualityTest) {
    std::lock_guard lock(mutex_);
    if (app == nullptr || pack_ == nullptr || !app->started.load() || app->stopping.load() || LiveMode() == 0)
        return;
    float fps = 10.0f;
    const int frames = WindowFrames(&fps);
    CMxEngine21& engine = app->Engine();
    // The span the window really has, after rounding to whole entries: 125 entries at 25 frames
    // per second give 5 s.
    engine.PutF1(MX_VAR_STAT_RES_P40, static_cast<float>(frames) / fps);
    window_.Restart(static_cast<std::size_t>(frames));
    // ShouldContinue compares this with a freshly computed size to notice a changed setting or
    // frame rate.
    windowEntries_ = static_cast<std::size_t>(frames);
    evaluations.store(0);
    // Step reads this variable back as the window result so far, and a value below 0 tells window_
    // that none is published. The series are set to match, since readers may use either path.
    engine.PutF1(MX_VAR_STAT_RES_P38, -1.0f);
    engine.PutF1(MX_VAR_STAT_RES_P37, 0.0f);
    engine.PutF1(MX_VAR_STAT_RES_P36, -1.0f);
    PutResultValue(MX_INFO_AI_P38, -1.0f);
    PutResultValue(MX_INFO_AI_P37, 0.0f);
    PutResultValue(MX_INFO_AI_P36, -1.0f);
    PutResultValue(MX_INFO_AI_P41, 0.0f);
    if (withQualityTest)
        app->ResetQualityTest();
}

void CMXAILive5s::RequestMeasurement() {
    // While this is set, ShouldContinue takes the quality test's mode as 0, so the limits tied to
    // mode 1 do not apply. The flag stays set even if Reset returns early.
    requested.store(true);
    Reset(true);
}

// False makes Evaluate restart the window. The order of the checks is the priority: a running
// measurement overrides all that follows, then come the window size, the live mode and the
// capture, and last the frame, pause and time limits.
bool CMXAILive5s::ShouldContinue() {
    if (pack_ == nullptr)
        return false;
    const std::int64_t measurement = app->Measure().GetElapsedMks();
    if (measurement >= 0 || measurement == kMeasurementBackground)
        return true;
    const std::size_t window = windowEntries_;
    // If the frame rate goes from 25 to 50, a 5 s window needs 250 entries instead of 125. The old
    // entries no longer span the configured time, so the window ends and Reset takes the new size.
    if (static_cast<std::size_t>(WindowFrames()) != window)
        return false;
    const int live = LiveMode();
    if (live == -1)
        return false;
    // -2 passes by the remaining checks. WriteAiData turns it into -1 after a full window, so it
    // grants a single window.
    if (live == -2)
        return true;
    if (app->IsCaptureActive())
        return false;
    CMxEngine21& engine = app->Engine();
    const std::uint64_t counter = window_.Counter();
    // An empty window begins on an input frame number divisible by 3; once it holds an entry, this
    // check no longer applies.
    if (counter == 0 && engine.GetI1(MX_VAR_NFRAME_IN) % 3 != 0)
        return false;
    const int frames = engine.GetI1(MX_VAR_NFRAME);
    const int mode = !requested.load() && VariantToInt(app->GetVar(MX_INFO_QTEST, 0, mx::VT_INT, 1)) != 0
                         ? VariantToInt(app->GetVar(MX_INFO_CHQ_TEST_TYPE, 0, mx::VT_INT, 1))
                         : 0;
    const bool realtime = settings_.realtime >= 1;
    // Outside realtime mode the window may run 25 evaluations past its size. With 125 entries the
    // counter passes up to 150; at 151 the request is cleared and the window restarts.
    if (!((frames > 10 && counter <= window + 25) || realtime)) {
        requested.store(false);
        return false;
    }
    const float videoTime = Info(MX_INFO_TIME_VIDEO);
    if (!realtime && (engine.GetI1(MX_FILTER_PAUSE) != 0 || videoTime < 5.0f))
        return false;
    if (mode == 1 && counter < 3 && !realtime)
        return false;
    // Unsigned on purpose: a window below 25 entries never ends early here.
    if (!realtime && mode == 1 && counter > static_cast<std::uint64_t>(window) - 25)
        return false;
    // Outside realtime mode the 5 s limit above holds as well, so a ts below 5 matters in realtime
    // mode alone.
    return videoTime >= settings_.ts;
}

void CMXAILive5s::Evaluate() {
    // Takes the count back on each way out, including the early return of a call that found a step
    // running.
    struct Reentry {
        std::atomic<int>& count;
        ~Reentry() { count.fetch_sub(1); }
    } reentry{reentry_};
    // The first caller sees 1 and goes on; one arriving meanwhile sees 2 and leaves without
    // waiting. mutex_ alone would not do, since being recursive it admits a nested call on the
    // same thread.
    if (reentry_.fetch_add(1) + 1 != 1)
        return;
    std::lock_guard lock(mutex_);
    if (!IsActive())
        return;
    const float videoTime = Info(MX_INFO_TIME_VIDEO);
    bool reset = false;
    // Video time that runs backwards means another pass, so the feature rows are dropped too.
    // lastVideoTime_ starts at 1000, so the first active step below that time also comes here.
    if (lastVideoTime_ > videoTime) {
        Reset(false);
        features_.Restart();
        // Repeated here because Reset returns without doing anything while no pack is loaded.
        window_.Restart(windowEntries_);
        evaluations.store(0);
        reset = true;
    } else if (!ShouldContinue()) {
        // A refusal does not skip the step: the outputs below become the first entry of the
        // restarted window, which stays at one entry while refusals last.
        Reset(false);
        reset = true;
    }
    lastVideoTime_ = videoTime;
    // Must come before the sampling, which works by the settings of the current pack.
    LoadPack();
    CMxEngine21& engine = app->Engine();
    const AiFeatures::Reader reader{[&engine](int id) { return engine.GetF1(id); },
                                    [](int id) {
                                        const wchar_t* tag = CMxEngine21::Tag(id);
                                        return tag != nullptr ? mx::WideToUtf8(tag) : std::string();
                                    }};
    features_.SampleColumns(settings_, reader);
    // Sampling goes on while rows are skipped, so the ring is already filling. With skip 2, a row
    // counter of 2 still waits and 3 evaluates; CountRow runs after this test, so the present row
    // is not in the number.
    if (static_cast<std::uint64_t>(settings_.skip) < features_.RowCounter() && pack_ != nullptr) {
        Step(reset);
    } else {
        engine.PutF1(MX_VAR_STAT_RES_P39, 0.0f);
        engine.PutF1(MX_VAR_STAT_RES_P38, -1.0f);
        engine.PutF1(MX_VAR_STAT_RES_P37, -1.0f);
        PutResultValue(MX_INFO_AI_P38, -1.0f);
        PutResultValue(MX_INFO_AI_P37, -1.0f);
        PutResultValue(MX_INFO_AI_P41, 0.0f);
    }
    features_.CountRow();
}

void CMXAILive5s::Step(bool reset) {
    CMxEngine21& engine = app->Engine();
    const float quality = Info(MX_INFO_CHQ_TEST_VALUE);
    const std::int64_t framesIn = engine.GetI1(MX_VAR_NFRAME_IN);
    const double now = static_cast<double>(app->ClockMks()) / 1e6;
    const double videoTime = Info(MX_INFO_TIME_VIDEO);

    AiFeatureRow row = features_.BuildRow(settings_);
    row.time = now;
    row.videoTime = videoTime;
    const bool aiTest = !app->GetOptionText(L"/aiTest", 1).empty();
    std::vector<double> outputs = features_.PostProcess(
        features_.ModelOutputs(*pack_, row, settings_, aiTest), settings_, app->IsPlayingFile());
    row.outputs = outputs;
    const int aggregateMode = VariantToInt(app->GetVar(MX_INFO_AI_MODE, 0, mx::VT_INT, 1));
    // Asked at the first step and then kept; a missing base interface counts as no.
    if (logOption_ < 0) {
        CMxEngineExNS::CMxEngineExBaseInterface* base = app->base.load();
        logOption_ = base != nullptr && base->IsOptionSet(L"/ailog", 1) ? 1 : 0;
    }
    if (logOption_ == 1 && row.count > 0) {
        // A log is closed when video time goes back, so that two passes do not mix in one file.
        if (log_.WentBack(videoTime))
            SaveLog();
        double mean = 0.0;
        for (double output : outputs)
            mean += output;
        log_.Append(now, videoTime, row, outputs.empty() ? 0.0 : mean / static_cast<double>(outputs.size()),
                    settings_, app->CurrentDocument(), app->GetOptionText(L"/ailog", 1));
    }

    // Read before Add, so 0 means this evaluation opens the window and 1 that it is the second. A
    // refused window does not get to the second, so the beep and the fresh quality test mark a
    // window that is really running.
    const std::uint64_t counter = window_.Counter();
    if (counter == 0)
        app->PutVar(MX_INFO_M_EXTERNAL, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    else if (counter == 1 && settings_.realtime < 1) {
        app->ResetQualityTest();
        StartBeep(kHandBeep, 1);
    }
    // On a restarting step P41 keeps its value, though the outputs still enter the window.
    if (!reset) {
        PutResultArray(MX_INFO_AI_P41, outputs);
        engine.PutF1(MX_VAR_STAT_RES_P41, static_cast<float>(AiAggregate(outputs, aggregateMode)));
    }
    engine.PutF1(MX_VAR_STAT_RES_P42, threshold.load());

    AiSample sample;
    sample.time = now;
    sample.videoTime = videoTime;
    sample.quality = quality;
    sample.rateIn = engine.GetF1(MX_VAR_FPSIN);
    sample.rateOut = engine.GetF1(MX_VAR_FPSOUTR);
    sample.memory = engine.GetF1(MX_VAR_MEMORY_USAGE);
    sample.outputs = outputs;
    sample.framesIn = framesIn;
    sample.frames = engine.GetI1(MX_VAR_NFRAME);
    // Moved after the log has used the row. outputs is copied instead, because the realtime branch
    // still needs its size.
    sample.row = std::move(row);
    const AiWindow::Step step = window_.Add(std::move(sample), settings_, aggregateMode,
                                            engine.GetF1(MX_VAR_STAT_RES_P38), engine.GetF1(MX_VAR_FPSMAXR));
    if (step.running) {
        PutResultArray(MX_INFO_AI_P37, step.runningOutputs);
        engine.PutF1(MX_VAR_STAT_RES_P37, static_cast<float>(step.runningResult));
    }
    if (step.complete) {
        {
            std::lock_guard results(resultMutex_);
            PutResultArray(MX_INFO_AI_P38, step.windowOutputs);
        }
        engine.PutF1(MX_VAR_STAT_RES_P38, static_cast<float>(step.windowResult));
        engine.PutF1(MX_VAR_STAT_RES_P36, static_cast<float>(step.windowResult));
        // One beep below 0.5, two from 0.5 up. The limit is fixed and does not follow threshold.
        StartBeep(kSimpleBeep, step.windowResult < 0.5 ? 1 : 2);
        // Comes after both forms of P38 are stored, because the export reads them back.
        WriteAiData();
    }
    // Realtime mode shows its moving result as P37 and sets P38 back to -1, even over a window
    // result stored just above.
    if (step.realtime) {
        const std::size_t n = outputs.size();
        PutResultArray(MX_INFO_AI_P37, std::vector<double>(n, step.realtimeResult));
        PutResultArray(MX_INFO_AI_P38, std::vector<double>(n, -1.0));
        engine.PutF1(MX_VAR_STAT_RES_P38, -1.0f);
        engine.PutF1(MX_VAR_STAT_RES_P36, 0.0f);
    }
    engine.PutF1(MX_VAR_STAT_RES_P39, static_cast<float>(step.filledSeconds));
    evaluations.store(static_cast<int>(window_.Counter()));
}

void CMXAILive5s::PutResultArray(int id, const std::vector<double>& values) {
    std::lock_guard lock(resultMutex_);
    std::vector<float>& series = series_[id];
    // The series takes the length of values, cut at 20; SeriesValue gives 0 past that.
    series.assign(values.begin(), values.begin() + std::min(values.size(), kResultValues));
    if (app != nullptr && app->started.load())
        CNewVarEvent::Dispatch(app, id, 0, app->GetCoreId());
}

void CMXAILive5s::PutResultValue(int id, float value) {
    std::lock_guard lock(resultMutex_);
    std::vector<float>& series = series_[id];
    // An earlier array may have left the series shorter, so it grows back to 20 before all places
    // get the value.
    if (series.size() < kResultValues)
        series.resize(kResultValues);
    std::fill(series.begin(), series.end(), value);
    if (app != nullptr && app->started.load())
        CNewVarEvent::Dispatch(app, id, 0, app->GetCoreId());
}

// Rings on a thread of its own, so the pause between two beeps does not hold up the evaluation
// step.
void CMXAILive5s::StartBeep(std::uint32_t type, int count) {
    std::lock_guard lock(beepMutex_);
    // The beeps that have rung are joined here, so that a long run keeps only the ones still ringing.
    std::erase_if(beeps_, [](Beep& beep) {
        if (!beep.done->load())
            return false;
        // done is the last thing the thread sets, so this join hardly waits.
        beep.thread.join();
        return true;
    });
    // Shared by the thread and the list entry, so the flag stays valid when the vector moves its
    // entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    beeps_.push_back({std::thread([type, count, done] {
                          for (int i = 0; i < count; ++i) {
                              if (i > 0)
                                  std::this_thread::sleep_for(kBeepPause);
                              mx::MessageBeep(type);
                          }
                          done->store(true);
                      }),
                      done});
}

void CMXAILive5s::WriteAiData() {
    // Done before the database is looked for, so the single window granted by -2 ends even without
    // one.
    if (LiveMode() == -2)
        app->PutVar(MX_INFO_AI_LIVE, 0, mx::Variant::Int(mx::VT_INT, -1), 1);
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return;
    AiDataHeader header;
    header.quality = Info(MX_INFO_CHQ_TEST_VALUE);
    // Without a running session the export opens its own and stops it at the end; a session
    // already running stays open.
    const bool ownSession = db->GetCurrentItem() == -1 || !db->IsStarted();
    if (ownSession)
        db->StartSession(nullptr, nullptr);
    {
        // The series is copied under the lock, and the text is built from the copy after its
        // release.
        std::lock_guard lock(resultMutex_);
        header.resultArray = series_[MX_INFO_AI_P38];
    }
    CMxEngine21& engine = app->Engine();
    header.result = engine.GetF1(MX_VAR_STAT_RES_P38);
    engine.PutF1(MX_VAR_STAT_RES_P36, static_cast<float>(header.result));
    header.models = pack_ != nullptr ? pack_->Outputs() : 0;
    header.n0 = engine.GetI1(MX_VAR_N0);
    header.src = app->CurrentDocument();
    header.profile = packInfo_;
    const std::string text = BuildAiDataText(header, window_, settings_.ver);
    db->WriteFile(L"C5S_XML", text.data(), static_cast<unsigned>(text.size()), true);
    db->CloseFile(L"C5S_XML", true, false);
    if (ownSession)
        db->StopSession(true);
}

void CMXAILive5s::SaveLog() {
    std::lock_guard lock(mutex_);
    // An empty log leaves no file behind. A failed write goes to the event log and does not stop
    // the evaluation.
    if (log_.Empty() || app == nullptr)
        return;
    const std::wstring base = AiLogBaseName(app->GetOptionText(L"/out", 1), LocalNow());
    if (!log_.Save(folder_, base))
        mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                        "The AI log could not be written to " + mx::WideToUtf8(folder_ + base));
}
