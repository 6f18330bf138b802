// The question window's load, run loop and answers.
#include "MxEngineEx/question/CMxExLDW.h"

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/CMxExLDWindow.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "platform/base/Beep.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

// Runs a timed list of questions against the capture clock and collects the answers.
// Incoming-frame events reach OnInfoEvent, which calls Step; StepQuestion advances the front
// question under the window lock and notes the outside work in a StepOutput, HandOver does that
// work with the lock released, and FinishQuestion then removes a closed question. Child hubs do
// not step by themselves: the parent passes them its result through FollowStep. A child may take
// the parent's window lock while holding its own, so a parent releases its lock before visiting
// children. StartTest runs the questions that LoadQuestions left in the set. When they run out, a
// stop sequence closes the test on a separate thread.
std::atomic<int> CMxExLDW::stepCounter{0};

namespace {

// Falls back when there is no registry interface, and also hands the fallback to the profile call
// for a missing entry.
std::wstring ReadSetting(CMxExHub* app, const wchar_t* entry, const wchar_t* fallback) {
    CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load();
    if (reg == nullptr)
        return fallback;
    wchar_t group[256] = {};
    reg->RegCoreGroup(L"Settings", group, 256);
    std::wstring value(2049, L'\0');
    reg->GetProfileStringEx(group, entry, value.data(), 2049, fallback);
    // Cuts the buffer at its terminator. Without this the string would keep all 2049 characters,
    // and comparing it with a short text such as "*" would fail.
    value.resize(std::wcslen(value.c_str()));
    return value;
}

// With no registry interface the value is dropped without any report to the caller.
void WriteSetting(CMxExHub* app, const wchar_t* entry, const std::wstring& value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load()) {
        wchar_t group[256] = {};
        reg->RegCoreGroup(L"Settings", group, 256);
        reg->WriteProfileStringEx(group, entry, value.c_str());
    }
}

void WriteSettingInt(CMxExHub* app, const wchar_t* entry, int value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load()) {
        wchar_t group[256] = {};
        reg->RegCoreGroup(L"Settings", group, 256);
        reg->WriteProfileIntEx(group, entry, value);
    }
}

// The operator's choice to record the video of each test ("Capture", "bCaptureLDQVideo").
bool RecordsTests(CMxExHub* app) {
    CMxEngineExNS::CMxEngineExRegInterface* reg = app->reg.load();
    if (reg == nullptr)
        return false;
    wchar_t group[256] = {};
    reg->RegCoreGroup(L"Capture", group, 256);
    return reg->GetProfileIntEx(group, L"bCaptureLDQVideo", 0) != 0;
}

// A counter lowered at the end of a scope.
class Lowered {
public:
    explicit Lowered(std::atomic<int>& counter) : counter_(counter) {}
    ~Lowered() { counter_.fetch_sub(1); }
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;

private:
    std::atomic<int>& counter_;
};

// A counter raised for the life of a scope.
class Raised {
public:
    explicit Raised(std::atomic<int>& counter) : counter_(counter) { counter_.fetch_add(1); }
    ~Raised() { counter_.fetch_sub(1); }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    std::atomic<int>& counter_;
};

} // namespace

// Seeding from the tick count lets the random order differ between runs.
CMxExLDW::CMxExLDW(CMxExHub* hub, CMxExLD& test)
    : app(hub), test_(test), random_(static_cast<std::uint32_t>(mx::GetTickCount64())) {}

CMxExLDW::~CMxExLDW() {
    // The stop thread uses this object, and destroying a std::thread that is still joinable ends
    // the process, so the destructor waits for it.
    JoinStop();
}

int CMxExLDW::EngineInt(int id) {
    return app->Engine().GetI1(id);
}

void CMxExLDW::PutEngineInt(int id, int value) {
    app->Engine().PutI1(id, value);
}

double CMxExLDW::ClockSeconds() {
    return static_cast<double>(app->ClockMks()) / 1e6;
}

// Climbs to the topmost hub so that parent and children measure on the same clock. Returns 0 when
// that hub has no capture window or its clock has not passed zero; otherwise microseconds are cut
// to whole milliseconds, so 1234567 gives 1234.
std::uint64_t CMxExLDW::GetElapsedMs() {
    CMxExHub* root = app;
    while (root->ParentHub() != nullptr)
        root = root->ParentHub();
    const std::int64_t mks = root->ClockMks();
    if (!root->HasCaptureWindow() || mks <= 0)
        return 0;
    return static_cast<std::uint64_t>(mks / 1000);
}

// ---- the question file ----

std::wstring CMxExLDW::GetQuestionFile() {
    // A child has no file choice of its own; the question goes up the chain to the main hub.
    if (CMxExHub* parent = app->ParentHub())
        return parent->QuestionTest().window.GetQuestionFile();
    std::wstring path;
    {
        std::lock_guard guard(fileMutex_);
        path = questionFile_;
    }
    if (path.empty()) {
        path = ReadSetting(app, L"LDQ", L"*");
        // The "*" fallback means that nothing has been stored yet. The default path is then
        // written back, so the next read finds a real path.
        if (path == L"*") {
            path = GetModuleFolder() + L"ld_test.ldq";
            WriteSetting(app, L"LDQ", path);
        }
    }
    // An empty result tells callers that there is nothing to load or start; the hub's current
    // question file is left as it was.
    if (!QuestionFileExists(path))
        return {};
    path = mx::FromFsPath(std::filesystem::absolute(mx::ToFsPath(path)));
    app->SetCurrentQuestionFile(path);
    return path;
}

// Ends the running test before the path changes, then cancels any pending stop. The questions in
// memory stay as they are until LoadQuestions reads the new file.
void CMxExLDW::SetQuestionFile(const std::wstring& path) {
    test_.FormatGlobalResult(true, false);
    {
        std::lock_guard guard(fileMutex_);
        questionFile_ = path;
    }
    // Only the main hub stores the path, since children ask their parent for it.
    if (app->ParentHub() == nullptr)
        WriteSetting(app, L"LDQ", path);
    dirty.store(1);
    std::lock_guard stop(stopLock_);
    pendingStop_ = 0;
}

void CMxExLDW::LoadQuestions() {
    // While busy is raised, OnInfoEvent and Step return early, so no step begins on a half-built
    // question set.
    Raised loading(busy);
    app->Engine().Sync(0);
    // Outside the window lock: showing a picture reads the colour test before the main window's lock.
    app->ShowPicture(L"", 0);
    std::unique_lock guard(lock);
    // A step that began closing a question before this load carries the old generation, and
    // FinishQuestion then refuses to remove a question from the new set.
    ++generation_;
    closing_ = false;
    deferredClick_.reset();
    set = QuestionSet{};
    colours = ColourState{};
    history.clear();
    rankingMap.clear();
    ResetAnswer();
    dirty.store(1);
    const bool started = test_.textSwitch.load() != 0;
    // A capture window whose clock is still negative ends the load here, with the set already
    // emptied and the children not visited.
    if (app->HasCaptureWindow() && app->ClockMks() < 0)
        return;
    // A negative start means "not begun": the first StepQuestion after the load replaces it with
    // the current time.
    questionStart_ = -1;
    WriteSettingInt(app, L"LDQ_enabled", started ? 1 : 0);
    const std::wstring path = GetQuestionFile();
    pugi::xml_document document;
    if (started && !path.empty() && LoadQuestionDocument(document, path, test_.mix.load() != 0)) {
        QuestionFileContext context;
        context.smartMeasure = test_.smartMeasure.load();
        context.childCore = app->ParentHub() != nullptr;
        context.moduleFolder = GetModuleFolder();
        context.tagToId = [this](const std::wstring& tag) { return app->Engine().Tag2Id(tag.c_str()); };
        context.engineInt = [this](int id) { return EngineInt(id); };
        context.putVar = [this](int id, const mx::Variant& value) { app->PutVar(id, 0, value, 1); };
        context.prefetch = [](const std::wstring& picture) { ImageCachePrefetch(picture); };
        context.random = &random_;
        // CalibrateColors takes the window lock again on this same thread, so the lock has to
        // allow recursive locking.
        context.calibrateColours = [this](const std::wstring& picture) { return CalibrateColors(picture); };
        ReadQuestionDocument(document, context, set);
        app->SetQuestionTemplates(set.measureTemplate, set.reportTemplate);
        if (set.noGraphs) {
            app->PutVarInt(MX_INFO_WND_HIST, 0, 0);
            app->PutVarInt(MX_INFO_WND_GRAPHS, 0, 0);
        }
        if (CMxExHub* parent = app->ParentHub()) {
            CMxExLDW& source = parent->QuestionTest().window;
            std::lock_guard parentGuard(source.lock);
            // The child takes over the parent's questions and groups, so that both have the same
            // order even when the file was read with mixing. FollowStep depends on this, because
            // it pairs the two front questions.
            set.questions = source.set.questions;
            set.groups = source.set.groups;
            for (LDQuestion& question : set.questions)
                question.picture.clear();
        }
        const int mode = set.answerMode;
        // Answer mode 1 gives engine value 0 and the other modes give 1. StepQuestion may raise
        // the value later, when a question that is not AUDIO comes up in mode 0.
        PutEngineInt(MX_VAR_LD_MODE, mode == 1 ? 0 : 1);
        app->SetGraphPeriod(mode == 0 ? GraphPeriod(set.summedDuration) : 60.0);
        PutEngineInt(MX_FILTER_PAUSE, 0);
    }
    history.reserve(static_cast<std::size_t>(set.plannedCount) + 10);
    {
        std::lock_guard stop(stopLock_);
        // A stop requested by the previous test must not end the newly loaded one.
        pendingStop_ = 0;
    }
    // A child's load takes its own lock and then this one (it copies these questions): not under this one.
    guard.unlock();
    app->ForEachChildHub([](CMxExHub& child) { child.QuestionTest().window.LoadQuestions(); });
    dirty.store(1);
}

bool CMxExLDW::HasTest() {
    std::lock_guard guard(lock);
    // Groups count too: the question list can be empty between the phases while EndMainPhase still
    // has to build the second one from them.
    return !set.questions.empty() || !set.groups.empty();
}

// Returns a copy taken under the lock, so the caller can use it while the steps go on; with no
// questions it is a default-constructed one.
LDQuestion CMxExLDW::GetCurrentQuestion() {
    std::lock_guard guard(lock);
    return set.questions.empty() ? LDQuestion{} : set.questions.front();
}

// Ends the front question's delay early when the middle of three neighbouring sums of five values
// is the extreme one. For "imin", sums of 10, 7 and 9 qualify because 7 is below both others; for
// "imax", 10, 12 and 9 do. Equal sums do not qualify. Fewer than 50 values are ignored, although
// only the first 15 are compared.
void CMxExLDW::ApplyIntervalRange(const std::vector<float>& values) {
    if (values.size() < 50)
        return;
    {
        std::lock_guard guard(lock);
        if (set.questions.empty() || app->ParentHub() != nullptr)
            return;
        LDQuestion& q = set.questions.front();
        if (!(q.delay > 0) || (q.delayKind != L"imin" && q.delayKind != L"imax"))
            return;
        const float a = values[0] + values[1] + values[2] + values[3] + values[4];
        const float b = values[5] + values[6] + values[7] + values[8] + values[9];
        const float c = values[10] + values[11] + values[12] + values[13] + values[14];
        if (!((q.delayKind == L"imin" && b < a && b < c) || (q.delayKind == L"imax" && b > a && b > c)))
            return;
        // With no delay left, the next StepQuestion no longer waits at its delay check and opens
        // the question.
        q.delay = 0;
    }
    // A child's load takes its own lock and then this one: the children are visited with this one released.
    app->ForEachChildHub([](CMxExHub& child) {
        CMxExLDW& window = child.QuestionTest().window;
        std::lock_guard childGuard(window.lock);
        if (!window.set.questions.empty())
            window.set.questions.front().delay = 0;
    });
    mx::MessageBeep(0xFFFFFFFFu);
}

// ---- the run ----

void CMxExLDW::StartTest() {
    // The raised busy count keeps the steps out meanwhile. The window lock is taken only around the window's
    // own state: what the start calls shows pictures and ends a running test, which must not wait under it.
    Raised starting(busy);
    // The checks run from capture to database, item and question file, and a failure at any of
    // them leaves the running test untouched.
    if (!app->IsCaptureActive())
        return;
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return;
    if (view_)
        if (const std::optional<std::wstring> name = view_->ItemNameFromField())
            db->NewItem(name->c_str());
    const int item = db->GetCurrentItem();
    // A negative index means that no item is selected; the empty id then goes through the same
    // check as a real one.
    const std::wstring id =
        item < 0 ? std::wstring() : VariantToText(app->GetVar(MX_INFO_USER_DB, item, mx::VT_BSTR, 1));
    if (!db->CheckItemID(id.c_str(), false))
        return;
    {
        std::lock_guard stop(stopLock_);
        pendingStop_ = 0;
    }
    if (GetQuestionFile().empty())
        return;
    PutEngineInt(MX_VAR_STAT_RES_F9, 1);
    // Only the main hub closes the previous test and session here. The children are started at the
    // end, after the old state has been cleared away.
    if (app->ParentHub() == nullptr) {
        if (test_.IsRunning())
            test_.FormatGlobalResult(true, HasTest());
        app->Measure().Finish();
        // Asks for the abort again every 10 ms, up to 400 times, so the wait is bounded at about
        // four seconds of sleep if the session does not end.
        for (int i = 0; i < 400 && db->IsStarted(); ++i) {
            db->AbortSession(true);
            mx::Sleep(10);
        }
    }
    db->StartSession(nullptr, nullptr);
    ImageCacheTrim(48);
    // The recording path comes from the session, so this has to follow StartSession. A test that
    // is already running does not get a second recording.
    if (!test_.IsRunning() && RecordsTests(app)) {
        wchar_t path[1040] = {};
        if (db->GetSessionFilePath(L"AVI", path, 1040) && path[0] != 0)
            app->StartTestRecording(path);
    }
    {
        // The window lock comes before the test's, which the test's start takes (its report reads the
        // window).
        std::lock_guard guard(lock);
        if (!test_.IsRunning())
            test_.StartTest();
        PrefetchPictures();
        testStart_ = GetElapsedMs();
    }
    PutEngineInt(MX_VAR_LD_ENABLE, 1);
    app->PutVarInt(MX_INFO_LD_TEXT, 0, 1);
    PutEngineInt(MX_FILTER_PAUSE, 0);
    // With the switch at zero, Step would end the test as soon as the busy count drops, so it is
    // set before this method returns.
    test_.textSwitch.store(1);
    app->Measure().Start(false, 0.0);
    dirty.store(1);
    app->ForEachChildHub([](CMxExHub& child) { child.QuestionTest().window.StartTest(); });
}

// Frame counts only mark the window for redrawing, at frames 1 and 21 and at multiples of 200. The
// event for incoming frames is the one that drives the question steps.
void CMxExLDW::OnInfoEvent(int id) {
    if (id == MX_VAR_NFRAME) {
        const int frames = VariantToInt(app->GetVar(MX_VAR_NFRAME, 0, mx::VT_I4, 1));
        if (frames == 1 || frames == 21 || frames % 200 == 0)
            dirty.store(1);
        return;
    }
    if (id == MX_INFO_USER_CURRENT_STR) {
        if (view_)
            view_->SetNameFieldText(VariantToText(app->GetVar(MX_INFO_USER_CURRENT_STR, 0, mx::VT_BSTR, 1)));
        return;
    }
    if (id != MX_VAR_NFRAME_IN)
        return;
    // One event may take several steps, so short transitions such as opening a question need not
    // each wait for another frame. The limit of ten keeps a waiting question, which also returns
    // true, from holding the thread.
    for (int pass = 0; pass < 10; ++pass) {
        if (busy.load() != 0)
            return;
        bool last = false;
        // After a step that reports false, one more is tried and the stop check still runs. When
        // the questions have just run out, the stop therefore begins within this same event.
        if (!Step()) {
            Step();
            last = true;
        }
        bool stop = false;
        {
            std::lock_guard guard(stopLock_);
            // Decided under the stop lock: two delivering threads never both begin a stop.
            if (pendingStop_ > 0 && !stopRunning_.load()) {
                // The value stays above zero while the sequence runs, because Step refuses to
                // advance as long as it is not zero.
                pendingStop_ = 1;
                stopRunning_.store(true);
                stop = true;
            }
        }
        if (stop)
            BeginStopSequence();
        if (last)
            return;
    }
}

void CMxExLDW::BeginStopSequence() {
    // The sequence waits seconds in all; the thread that delivers the frames goes on meanwhile.
    JoinStop();
    stopThread_ = std::thread([this] {
        PutEngineInt(MX_FILTER_PAUSE, 1);
        mx::Sleep(1000);
        app->Engine().Sync(1000);
        test_.FormatGlobalResult(true, false);
        app->Engine().Sync(1000);
        ImageCacheJoinLoaders();
        {
            std::lock_guard guard(stopLock_);
            // Cleared before stopRunning_ drops. In the opposite order OnInfoEvent could see a
            // pending stop with none running and begin the sequence a second time.
            pendingStop_ = 0;
        }
        stopRunning_.store(false);
    });
}

void CMxExLDW::JoinStop() {
    if (stopThread_.joinable())
        stopThread_.join();
}

// Returns true when another step is worth trying in the same event. A child returns true without
// stepping, so its OnInfoEvent loop goes on to check for a pending stop that FollowStep left.
bool CMxExLDW::Step() {
    if (app->ParentHub() != nullptr)
        return true;
    if (app->stopping.load() || !app->started.load() || busy.load() != 0)
        return false;
    // One step at a time across the question windows of the process; every exit lowers the count again.
    const bool alone = stepCounter.fetch_add(1) == 0;
    // The count is lowered even when another window was stepping and this one leaves at once;
    // otherwise it would stay above zero and block all later steps.
    const Lowered stepping(stepCounter);
    if (!alone)
        return false;
    // Switching the questions off is noticed here: the next step ends the test in this window and
    // in its children.
    if (test_.textSwitch.load() == 0) {
        if (test_.IsRunning())
            test_.FormatGlobalResult(true, false);
        app->ForEachChildHub([](CMxExHub& child) {
            if (child.QuestionTest().IsRunning())
                child.QuestionTest().FormatGlobalResult(true, false);
        });
        return false;
    }
    {
        std::lock_guard stop(stopLock_);
        if (pendingStop_ != 0)
            return false;
    }
    if (EngineInt(MX_VAR_LD_ENABLE) == 0)
        return false;
    StepOutput out;
    bool again = false;
    int chosen = 0; // colours chosen by the step itself
    {
        std::lock_guard guard(lock);
        // Starts from the negative count so that adding the later count leaves the difference: 2
        // before and 3 after give 1. The closing below adds its own difference in the same way.
        chosen = -colours.count;
        again = StepQuestion(out);
        chosen += colours.count;
        out.questionStart = questionStart_;
        if (!set.questions.empty())
            out.current = set.questions.front();
    }
    HandOver(out);
    // The children close their question before this window does: a click kept while it closed counts for
    // the next question, here and in the children.
    app->ForEachChildHub([&out](CMxExHub& child) { child.QuestionTest().window.FollowStep(out); });
    std::optional<std::pair<bool, int>> kept;
    if (out.closing) {
        std::lock_guard guard(lock);
        chosen -= colours.count;
        kept = FinishQuestion(out);
        chosen += colours.count;
    }
    // Runs after FinishQuestion has cleared closing_ and with the lock released, so the kept click
    // is taken as a fresh answer and is passed on to the children.
    ReplayClick(kept);
    // The colour test is read for the main window's picture before that window's lock: with this one let go.
    if (chosen != 0)
        app->RefreshColourTest();
    return again;
}

// Moves the front question through its stages, with the window lock held by the caller. Negative
// times mark stages not yet reached. The delay is counted from the question's start, and the
// answer window from startTime. Returns true while a question is in progress or the pause between
// phases lasts, and false when there is nothing to step.
bool CMxExLDW::StepQuestion(StepOutput& out) {
    const std::int64_t elapsed = static_cast<std::int64_t>(GetElapsedMs());
    if (questionStart_ < 0)
        questionStart_ = elapsed;
    if (EngineInt(MX_VAR_LD_MODE) != 1 && set.answerMode == 0 && !set.questions.empty() &&
        set.questions.front().kind != L"AUDIO") {
        PutEngineInt(MX_VAR_LD_MODE, 1);
        out.ldMode = true;
    }
    if (!app->IsCaptureActive())
        return false;
    if (elapsed < questionStart_) {
        // The clock went back: the test ends as if its questions had run out.
        set.questions.clear();
        // An engaged but empty list tells the children to clear their questions too; leaving it
        // unset would mean "no change".
        out.questions.emplace();
    }
    const double dt = static_cast<double>(elapsed - questionStart_) / 1000.0;
    const bool grouped = !set.groups.empty();
    const bool waits = NextQuestion();
    // Groups that vanished during NextQuestion show that the main phase has just ended, so the
    // children need the new list.
    if (grouped && set.groups.empty())
        out.questions = set.questions; // the second phase
    if (waits)
        return true;
    if (set.questions.empty()) {
        if (test_.IsRunning()) {
            std::lock_guard stop(stopLock_);
            // Any value other than zero holds back further steps until the stop sequence resets
            // it.
            pendingStop_ = 20;
            out.stopPending = true;
        }
        return false;
    }
    LDQuestion& q = set.questions.front();
    out.started = true;
    if (!test_.IsRunning())
        test_.StartTest();
    PrefetchPictures();
    const double clock = ClockSeconds();
    // Runs once per question, on its first step. The next picture is requested now so that it can
    // load while this question is on.
    if (q.shownTime < 0) {
        q.shownTime = clock;
        if (set.questions.size() > 1) {
            const std::wstring next =
                AbsoluteQuestionPath(std::next(set.questions.begin())->picture, GetModuleFolder());
            if (QuestionFileExists(next))
                ImageCachePrefetch(next);
        }
    }
    if (dt < q.delay)
        return true;
    if (q.answerOpenTime < 0)
        q.answerOpenTime = clock;
    if (q.startTime < 0) {
        // The answer window counts from the first step past the delay, not from the delay itself.
        // With a delay of 2 s and a step at 2.03 s, startTime is 2.03, and a step at 3.53 s gives
        // an elapsed 1.5 s.
        q.startTime = dt;
        dirty.store(1);
        return true;
    }
    AutoChooseColour();
    out.autoColour = true;
    const double a = dt - q.startTime;
    const bool skip = q.HasFlag("skip");
    // The question stays open until its length has passed. A length of zero or less sets no limit,
    // and a textLength of -1 waits for an answer however long that takes.
    if (a <= q.length || q.length <= 0 || q.textLength == -1) {
        if (q.textLength >= 0 || answerCode < 1) {
            out.picture = q.picture;
            // Phase 0 is passed once per question: it gives the text to the test, plays the sound
            // and queues the markers. The markers are sent later by HandOver, without the window
            // lock.
            if (q.phase == 0) {
                if (test_.IsRunning()) {
                    std::lock_guard testGuard(test_.testLock);
                    test_.questionText = q.text;
                    q.answerValueText = test_.answerValueText;
                    test_.questionSign = q.sign;
                    test_.currentQuestion = q;
                }
                if (!q.sound.empty()) {
                    const std::wstring sound =
                        AbsoluteQuestionPath(mx::ReplaceAll(q.sound, L"/", L"\\"), GetModuleFolder());
                    if (QuestionFileExists(sound))
                        app->PlaySoundFile(sound);
                }
                // These codes match the prefixes in OnMarker. A GQ question flagged "skip" sends
                // no marker, while the other kinds send theirs regardless of the flag.
                if (q.kind == L"EQ")
                    out.markers.push_back(-7);
                else if (q.kind == L"RQ")
                    out.markers.push_back(-4);
                else if (q.kind == L"CQ")
                    out.markers.push_back(-5);
                else if (q.kind == L"GQ" && !skip)
                    out.markers.push_back(-6);
                out.openPeriod = set.answerMode == 0 && !skip;
                q.phase = 1;
                q.progress = 0;
                dirty.store(1);
                return true;
            }
            if (a < q.textDelay) {
                q.progress = 0;
                dirty.store(1);
            }
            if (q.phase == 1) {
                // Reading time comes from textLength, then from length, then from the text at 2.5
                // s per 30 characters, so 60 characters give 5 s. With a textDelay of 1 s, 3.5 s
                // into the window gives a progress of 0.5.
                double reading = q.textLength;
                if (reading <= 0)
                    reading = q.length;
                if (reading <= 0)
                    reading = static_cast<double>(q.text.size()) * 2.5 / 30;
                if (reading > 0) {
                    q.progress = (a - q.textDelay) / reading;
                    if (q.progress > 1)
                        q.phase = 2;
                    dirty.store(1);
                }
            }
            return true;
        }
        // Answered while the question waits for its answer: the next step closes it.
        q.textLength = a - 0.001;
        q.length = a - 0.001;
        return true;
    }
    // The answer window is over. The answer stands as it is now: clicks from here on wait for the close.
    if (answerCode == 6 && !skip)
        out.markers.push_back(-21);
    else if (answerCode == 7 && !skip)
        out.markers.push_back(-22);
    // Without an answer the time is still -1, and the whole time the window was open is recorded
    // instead.
    if (reactionTime == -1.0) {
        reactionTime = a;
        clockTime = clock;
    }
    if (q.answerEndTime < 0)
        q.answerEndTime = clock;
    q.answerCode = answerCode;
    q.answerValue = answerValue;
    // From here until FinishQuestion, clicks go to deferredClick_, so the answer being handed over
    // cannot change between the two locked sections.
    closing_ = true;
    out.closing = true;
    out.answered = !skip;
    out.kind = q.kind;
    out.reactionTime = reactionTime;
    out.clockTime = clockTime;
    out.answerValue = answerValue;
    // The next question starts from this moment, so the time spent on handing over counts towards
    // its delay rather than being lost.
    out.elapsed = elapsed;
    out.generation = generation_;
    return true;
}

// Must be called without the window lock. The order matters: the picture and opening markers come
// first, then the closing marker, and the answer is added last. A "skip" question leaves before
// the closing marker, so it adds no answer.
void CMxExLDW::HandOver(const StepOutput& out) {
    // Showing a picture reads the colour test before the main window's lock: with the window lock let go.
    if (out.picture)
        app->ShowPicture(*out.picture, 0);
    // The test's marker handlers read the closing question's answer from the window meanwhile.
    for (const int code : out.markers)
        SendMarker(code);
    if (out.openPeriod)
        PutEngineInt(MX_VAR_LD_STARTED, 1);
    if (!out.answered)
        return;
    // An open period is closed with marker -32 and its flag reset; with no period open, the plain
    // closing marker -2 is sent.
    if (EngineInt(MX_VAR_LD_STARTED) != 0) {
        SendMarker(-32);
        PutEngineInt(MX_VAR_LD_STARTED, 0);
    } else {
        SendMarker(-2);
    }
    test_.AddAnswer(out.kind, out.reactionTime, out.clockTime, out.answerValue);
}

// Brings a child to the parent's state after a step and then does the child's own hand-over and
// closing. The parent calls it with its own window lock released.
void CMxExLDW::FollowStep(const StepOutput& parent) {
    if (parent.ldMode)
        PutEngineInt(MX_VAR_LD_MODE, 1);
    if (parent.stopPending && test_.IsRunning()) {
        // This window's own frames run its stop sequence, beside the parent's.
        std::lock_guard stop(stopLock_);
        pendingStop_ = 20;
    }
    StepOutput out; // what this window hands to its own hub
    {
        std::lock_guard guard(lock);
        if (parent.questions) {
            set.questions = *parent.questions;
            for (LDQuestion& question : set.questions)
                question.picture.clear();
        }
        questionStart_ = parent.questionStart;
        if (parent.started && !test_.IsRunning())
            test_.StartTest();
        if (parent.current && !set.questions.empty()) {
            LDQuestion& q = set.questions.front();
            const LDQuestion& p = *parent.current;
            // Compared before the phase is copied below; afterwards both phases would be equal and
            // the question text would not reach the child's test.
            const bool presented = q.phase == 0 && p.phase != 0;
            q.shownTime = p.shownTime;
            q.answerOpenTime = p.answerOpenTime;
            q.startTime = p.startTime;
            q.answerEndTime = p.answerEndTime;
            q.phase = p.phase;
            q.progress = p.progress;
            q.length = p.length;
            q.textLength = p.textLength;
            if (presented && test_.IsRunning()) {
                std::lock_guard testGuard(test_.testLock);
                test_.questionText = q.text;
                q.answerValueText = test_.answerValueText;
                test_.questionSign = q.sign;
                test_.currentQuestion = q;
            }
            dirty.store(1);
        }
        if (parent.autoColour)
            AutoChooseColour();
        if (parent.closing && !set.questions.empty()) {
            LDQuestion& q = set.questions.front();
            // The code and value are the child's own, which OnCmdAnswer and ChooseScale keep in
            // line with the parent's. The reaction time and the other reported figures come from
            // the parent.
            q.answerCode = answerCode;
            q.answerValue = answerValue;
            closing_ = true;
            out.closing = true;
            out.answered = parent.answered;
            out.kind = parent.kind;
            out.reactionTime = parent.reactionTime;
            out.clockTime = parent.clockTime;
            out.answerValue = parent.answerValue;
            out.elapsed = parent.elapsed;
            // Each window counts its own loads, so the parent's generation would not do for the
            // check in FinishQuestion.
            out.generation = generation_;
        }
    }
    out.picture = parent.picture;
    out.markers = parent.markers;
    out.openPeriod = parent.openPeriod;
    HandOver(out);
    std::optional<std::pair<bool, int>> kept;
    if (out.closing) {
        std::lock_guard guard(lock);
        kept = FinishQuestion(out);
    }
    ReplayClick(kept);
}

// Second half of closing, done under the lock once the hand-over is over. Returns the click kept
// meanwhile, or nothing when a load has replaced the questions since StepQuestion ran.
std::optional<std::pair<bool, int>> CMxExLDW::FinishQuestion(const StepOutput& out) {
    if (!closing_ || generation_ != out.generation || set.questions.empty())
        return std::nullopt;
    // Cleared before ChooseColour below: a scale taken while closing_ is set would be kept as a
    // click and replayed on the next question.
    closing_ = false;
    const LDQuestion& q = set.questions.front();
    // "skip" questions do not enter the history. The entry is a copy, so the removal below does
    // not affect it.
    if (out.answered)
        history.push_back(q);
    if (q.type == L"colors" && colours.colouredQuestion != q.number)
        ChooseColour(-1, false);
    if (q.HasFlag("clr"))
        colours.used.clear();
    set.questions.pop_front();
    ImageCacheTrim(48);
    questionStart_ = out.elapsed;
    {
        std::lock_guard testGuard(test_.testLock);
        test_.answerValueText.clear();
        test_.questionText.clear();
    }
    ResetAnswer();
    colours.colouredQuestion = -1;
    dirty.store(1);
    // Takes the click out as it is returned, so it is replayed only once.
    return std::exchange(deferredClick_, std::nullopt);
}

void CMxExLDW::ReplayClick(const std::optional<std::pair<bool, int>>& click) {
    if (!click)
        return;
    // The flag tells the two kinds of click apart: true carries a scale value, false an answer
    // code.
    if (click->first)
        ChooseScale(click->second);
    else
        OnCmdAnswer(click->second);
}

// Returns true only while the pause between the phases is running; false means that the caller
// should go on with whatever the list now holds.
bool CMxExLDW::NextQuestion() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr || db->IsAborted() || !db->IsStarted())
        return false;
    // A question marked as the end of the main phase drops itself and all that follow it, but only
    // while groups are left to build a second phase from.
    if (!set.questions.empty() && set.questions.front().endOfMainPhase != 0 && !set.groups.empty())
        set.questions.clear();
    if (set.questions.empty() && app->IsCaptureActive() && !set.groups.empty()) {
        // The pause belongs to the last question in the history and runs on the system tick count,
        // not the capture clock. With pauseAfter 10 and a start at tick 5000, the second phase
        // waits until tick 15000.
        if (!history.empty() && history.back().pauseAfter > 0) {
            const std::int64_t now = static_cast<std::int64_t>(mx::GetTickCount64());
            if (pauseTick_ < 0)
                pauseTick_ = now;
            if (static_cast<double>(now - pauseTick_) / 1000.0 < history.back().pauseAfter)
                return true;
        }
        EndMainPhase();
    }
    return false;
}

// Builds the second phase from the ranking, unless the file carries NOGR. If no questions result,
// the list stays empty and StepQuestion goes on to stop the test.
void CMxExLDW::EndMainPhase() {
    if (!set.HasFileFlag("NOGR")) {
        GroupPhaseKind kind = GroupPhaseKind::Default;
        bool build = true;
        if (set.HasFileFlag("O75")) {
            kind = GroupPhaseKind::O75;
        } else if (set.HasFileFlag("MXCE")) {
            kind = GroupPhaseKind::MXCE;
            CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
            build = db != nullptr && !db->IsAborted() && db->IsStarted();
        }
        if (build) {
            app->Measure().UpdateQuestionRefs();
            const std::vector<RankedTriple> ranking = test_.RankQuestions();
            if (BuildGroupPhase(kind, GroupPhaseInput{ranking, set.groups, history, random_}, set.questions,
                                rankingMap))
                PrefetchPictures();
        }
    }
    // Emptying the groups makes this happen once per load, and it is also how StepQuestion
    // recognises that the phase changed.
    set.groups.clear();
    pauseTick_ = -1;
}

void CMxExLDW::PrefetchPictures() {
    int visited = 0;
    for (LDQuestion& question : set.questions) {
        // Looks at the first four questions only; as answered ones leave the front, later calls
        // reach the following ones.
        if (visited++ == 4)
            break;
        if (question.prefetched != 0 || question.picture.empty())
            continue;
        const std::wstring path = AbsoluteQuestionPath(question.picture, GetModuleFolder());
        if (QuestionFileExists(path))
            ImageCachePrefetch(path);
        // Set even when the file is missing, so the disk is not checked for it again at each step.
        question.prefetched = 1;
    }
}

void CMxExLDW::SendMarker(int code) {
    if (CMxEngineExNS::CMxEngineExBaseInterface* base = app->base.load())
        base->OnMarker(code);
}

// Code -1 stands for "no answer" and the times of -1 for "not taken"; StepQuestion tests for both.
void CMxExLDW::ResetAnswer() {
    answerCode = -1;
    answerValue = 0;
    reactionTime = -1.0;
    clockTime = -1.0;
}

// ---- answers ----

void CMxExLDW::OnCmdAnswer(int code) {
    {
        std::lock_guard guard(lock);
        // A click during closing is kept for the next question and is not passed to the children
        // yet, since ReplayClick sends it through here again. A later click replaces an earlier
        // one.
        if (closing_) {
            deferredClick_ = std::pair(false, code);
            return;
        }
        answerCode = code;
        TakeAnswerTimes();
    }
    // The split cores' windows answer with their parent; a child's load takes its own lock and then this
    // one, so they are visited with this one released.
    app->ForEachChildHub([code](CMxExHub& child) { child.QuestionTest().window.OnCmdAnswer(code); });
}

void CMxExLDW::ChooseScale(int value) {
    bool taken = false;
    {
        std::lock_guard guard(lock);
        taken = TakeScale(value);
    }
    if (taken)
        app->ForEachChildHub([value](CMxExHub& child) { child.QuestionTest().window.ChooseScale(value); });
}

// Returns false when the value was only kept for later, and ChooseScale then leaves the children
// alone until the replay. The caller holds the window lock.
bool CMxExLDW::TakeScale(int value) {
    if (closing_) {
        deferredClick_ = std::pair(true, value);
        return false;
    }
    answerValue = value;
    // A value of 2 gives code 6 and -1 gives code 7. Zero gives -1, the same as no answer, so a
    // question waiting for one goes on waiting.
    answerCode = value > 0 ? 6 : value < 0 ? 7 : -1;
    TakeAnswerTimes();
    if (!set.questions.empty())
        set.questions.front().answerValue = value;
    return true;
}

bool CMxExLDW::AnswerCommandsEnabled() {
    std::lock_guard guard(lock);
    return test_.textSwitch.load() != 0 && !set.questions.empty();
}

// Call it after setting answerCode, which it copies into the question. The time counts from when
// the answer window opened: 12500 ms now, a start at 10000 ms and a startTime of 1.0 give 1.5 s.
// Each new answer overwrites the time of the one before.
void CMxExLDW::TakeAnswerTimes() {
    if (!set.questions.empty()) {
        reactionTime = (static_cast<double>(GetElapsedMs()) - static_cast<double>(questionStart_)) / 1000.0 -
                       set.questions.front().startTime;
        clockTime = ClockSeconds();
        set.questions.front().answerCode = answerCode;
    } else {
        reactionTime = clockTime = -1.0;
    }
    dirty.store(1);
}

// ---- colour questions ----

bool CMxExLDW::CalibrateColors(const std::wstring& picturePath) {
    if (picturePath.empty())
        return false;
    const SharedImage picture = ImageCacheGet(picturePath);
    if (!picture)
        return false;
    std::lock_guard guard(lock);
    return CalibrateColours(colours, *picture);
}

// Uses TakeScale rather than ChooseScale because callers may hold the window lock, under which the
// children must not be visited. HitTestColors passes a clicked colour on to them itself.
void CMxExLDW::ChooseColour(int index, bool forced) {
    std::lock_guard guard(lock);
    const int number = set.questions.empty() ? -1 : set.questions.front().number;
    if (const std::optional<int> scale = ChooseColourIn(colours, index, forced, number))
        TakeScale(*scale);
}

void CMxExLDW::AutoChooseColour() {
    std::lock_guard guard(lock);
    const int number = set.questions.empty() ? -1 : set.questions.front().number;
    if (const std::optional<int> scale = AutoChooseColourIn(colours, number))
        TakeScale(*scale);
}

// Returns true when the click has been used up by the colour question, which includes a click too
// early to choose a colour.
bool CMxExLDW::HitTestColors(mx::POINT point, const mx::RECT& rect, const mx::Image& picture) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // A point that passes these bounds also proves that the width and height are at least 1, so
    // the divisions below cannot be by zero.
    if (point.x < rect.left || point.x >= rect.right || point.y < rect.top || point.y >= rect.bottom ||
        picture.IsNull())
        return false;
    int chosen = -1;
    {
        std::lock_guard guard(lock);
        if (set.questions.empty())
            return false;
        const LDQuestion& q = set.questions.front();
        // Each colour question takes one colour; once it has been chosen, further clicks are not
        // handled here.
        if (q.type != L"colors" || colours.colouredQuestion == q.number)
            return false;
        if (q.startTime < 0) {
            mx::MessageBeep(0xFFFFFFFFu);
            return false;
        }
        const double since =
            (static_cast<double>(GetElapsedMs()) - static_cast<double>(questionStart_)) / 1000.0;
        if (since < q.delay)
            return true;
        // Scales from the drawn rectangle to picture pixels: a click 150 into a rectangle 300
        // wide, over a picture 1200 wide, gives column 600. The 64-bit product keeps large sizes
        // from overflowing.
        const int x =
            static_cast<int>(static_cast<std::int64_t>(point.x - rect.left) * picture.Width() / width);
        const int y =
            static_cast<int>(static_cast<std::int64_t>(point.y - rect.top) * picture.Height() / height);
        const std::optional<int> colour = ColourAtPixel(colours, picture, x, y);
        if (!colour)
            return false;
        chosen = *colour;
        // Locks the window again on the same thread, so the colour is taken for the question that
        // was just checked.
        ChooseColour(chosen, true);
    }
    // A child's load takes its own lock and then this one: the children are visited with this one released.
    app->ForEachChildHub(
        [chosen](CMxExHub& child) { child.QuestionTest().window.ChooseColour(chosen, true); });
    return true;
}

// ---- markers ----

void CMxExLDW::OnMarker(int code) {
    if (code >= 0)
        return;
    std::lock_guard guard(lock);
    // Only codes -4 to -7 name a question; this range also keeps the index into the prefix table
    // within 0 to 3.
    if (set.questions.empty() || code > -4 || code < -7)
        return;
    LDQuestion& q = set.questions.front();
    if (q.kind != L"AUDIO" && q.kind != L"MANUAL")
        return;
    static const wchar_t* const prefixes[] = {L"RQ", L"CQ", L"GQ", L"EQ"};
    // Code -6 picks index 2, so with a marker count of 3 the text becomes "GQ-3".
    q.text = std::wstring(prefixes[-4 - code]) + L"-" + std::to_wstring(test_.MarkerCount(code));
    // The number is the total over all four kinds: counts of 2, 3, 1 and 0 give 6.
    q.number = test_.MarkerCount(-4) + test_.MarkerCount(-5) + test_.MarkerCount(-6) + test_.MarkerCount(-7);
    dirty.store(1);
}
