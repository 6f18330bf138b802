// The question test object: the marker protocol, the response sampling, the end of questions and tests, and
// the report it writes.
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/QuestionRanking.h"

#include <clocale>
#include <cmath>
#include <ctime>
#include <locale.h>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// Runs a question test from its start to its verdict. Markers open and close questions, response
// values are gathered as samples while a period is on, and the end of a question scores them into
// the lists from which the end of the test forms its result. The report goes out on the way
// through the hub's database interface. Locks are taken in the order window.lock, testLock,
// mutex_, and testLock is taken again by methods called with it held, so it must be recursive.
// Engine writes can come back as markers, so result values wait in resultValue_ for
// PublishResultValue.
constexpr int kFirstStatistic = 182; // the statistics table's engine variables, inclusive
constexpr int kLastStatistic = 214;
constexpr int kFirstRowVariable = 169; // the response table's
constexpr int kLastRowVariable = 312;
const std::wstring kRule(64, L'#');

// The user's date and time format (LC_TIME) of a local date and time; the invalid date gives "?".
std::wstring FormatDateTime(const DateTime& time) {
    if (!time.IsValid())
        return L"?";
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    parts.tm_isdst = -1;
    char text[128] = {};
    // A locale object of its own leaves the process-wide locale untouched, which other threads may
    // be using. An environment naming an unknown locale falls back to "C".
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0))
        user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    strftime_l(text, sizeof text, "%x %X", &parts, user);
    freelocale(user);
    return mx::Utf8ToWide(text);
}

std::wstring FormatDateTime(const OleDate& date) {
    return FormatDateTime(date.valid ? FromOleDate(date) : DateTime{});
}

// A variable's short name: its tag after the last "_"; empty when the tag has none.
std::wstring ShortName(int id) {
    // A null tag counts as an empty text. A tag such as "A_B_P5" gives "P5", and one ending with
    // "_" gives the empty name, which the tables skip.
    const wchar_t* tag = CMxEngine21::Tag(id);
    const std::wstring text = tag != nullptr ? tag : L"";
    const std::size_t underscore = text.rfind(L'_');
    return underscore == std::wstring::npos ? std::wstring() : text.substr(underscore + 1);
}

// Fills up to 12 characters so that table columns line up; a longer text is kept whole, not cut.
std::wstring Padded(std::wstring text) {
    if (text.size() < 12)
        text.resize(12, L' ');
    return text;
}

// Six significant digits, so 1234567 is written as 1.23457e+06.
std::wstring Number(double value) {
    return LocalizeDecimalPoint(mx::FormatCW(L"%lg", value));
}

// Blanks inside the text stay. A text of nothing but blanks gives the empty text, checked first
// because the substr below needs a valid begin.
std::wstring TrimBlanks(const std::wstring& text) {
    const std::size_t begin = text.find_first_not_of(L" \t\r\n");
    if (begin == std::wstring::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(L" \t\r\n") - begin + 1);
}

// The result indexes the counters, so codes that are no question marker share the kOtherType
// entry, which OnMarker never raises.
int TypeOfMarker(int code) {
    switch (code) {
    case -4:
        return kRQ;
    case -5:
        return kCQ;
    case -6:
        return kGQ;
    case -7:
        return kEQ;
    default:
        return kOtherType;
    }
}

bool IsQuestionMarker(int code) {
    return code <= -4 && code >= -7;
}

} // namespace

CMxExLD::CMxExLD(CMxExHub* hub) : window(hub, *this), app(hub) {}

CMxExLD::~CMxExLD() {
    // The stop sequence ends the test through this object.
    window.JoinStop();
}

CMxExLDQuestion CMxExLD::GetCurrentQuestion() {
    const LDQuestion current = window.GetCurrentQuestion();
    CMxExLDQuestion question;
    question.number = current.number;
    question.answerStart = current.startTime;
    question.flags = mx::Utf8ToWide(current.flags);
    question.type = current.delayKind;
    question.parameter = current.delay;
    return question;
}

bool CMxExLD::IsRunning() {
    return running_.load();
}

// Returns a copy made under the lock, since the end of a test on another thread replaces the text.
std::wstring CMxExLD::ResultText() {
    std::lock_guard lock(testLock);
    return resultText_;
}

// The key itself stands in when there is no language interface or it has no text, so a report line
// keeps a readable label.
std::wstring CMxExLD::LangText(const wchar_t* key) {
    CMxEngineExNS::CMxEngineExLangInterface* lang = app->lang.load();
    const wchar_t* text = lang != nullptr ? lang->Get(key, key) : key;
    return text != nullptr ? text : key;
}

// The value passes through a float, so it has float precision although a double is returned.
double CMxExLD::GetVideoTime() {
    return VariantToFloat(app->GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1));
}

// A snapshot taken under the window lock, so the caller can draw from it without holding that
// lock. Empty unless the first question in the set is of type "colors".
std::optional<CMxExColourTest> CMxExLD::CurrentColourTest() {
    std::lock_guard guard(window.lock);
    if (window.set.questions.empty() || window.set.questions.front().type != L"colors")
        return std::nullopt;
    const ColourState& colours = window.colours;
    CMxExColourTest test;
    test.colours = colours.palette;
    test.marks = colours.table[static_cast<std::size_t>(colours.CurrentRow())];
    test.startRow = colours.firstRow;
    return test;
}

std::optional<double> CMxExLD::VideoEndMargin() {
    std::lock_guard guard(window.lock);
    // No margin applies without a question, nor once the answer code has reached 1.
    if (window.set.questions.empty() || window.answerCode >= 1)
        return std::nullopt;
    return window.set.questions.front().textLength;
}

bool CMxExLD::OnColourTestClick(unsigned x, unsigned y, const mx::RECT& drawRect, const mx::Image& picture) {
    return window.HitTestColors({static_cast<int>(x), static_cast<int>(y)}, drawRect, picture);
}

int CMxExLD::MarkerCount(int code) {
    std::lock_guard lock(testLock);
    return counters[TypeOfMarker(code)];
}

// ---- markers ----

void CMxExLD::OnMarker(int code) {
    // Markers count just while the hub runs and a test is on. The end of a test relies on this: it
    // clears running_ before it writes MX_VAR_LD_STARTED, so the marker answering that write is
    // dropped here.
    if (app->stopping.load() || !app->started.load() || !IsRunning())
        return;
    CMxEngine21& engine = app->Engine();
    int answerMode = 0;
    {
        std::lock_guard windowLock(window.lock);
        answerMode = window.set.answerMode;
    }
    // The period's writes are made with neither lock held: the hub answers each with a marker (which comes
    // back here), and the engine's LD statistics take their own lock on them.
    if (answerMode == 2 && IsQuestionMarker(code)) {
        // In answer mode 2 the question markers drive the period themselves: the first press opens
        // one, a second press of the same type closes it, and a press of another type closes the
        // running one and opens a new one.
        const int period = engine.GetI1(MX_VAR_LD_STARTED);
        if (IsMarker(code)) {
            // The operator's second press of the same type closes the question's period.
            {
                std::lock_guard lock(testLock);
                // Strips the type from the code, -40003 becoming -3, so IsMarker no longer reports
                // the question as open. The full code survives in currentCode, from which the
                // closing marker -2 takes it.
                openCode = openCode < 0 ? -(std::abs(openCode) % 10000) : openCode % 10000;
            }
            if (period != 0)
                engine.PutI1(MX_VAR_LD_STARTED, 0);
            return;
        }
        // A period still running is closed before the new one opens, so that its question ends
        // first.
        if (period != 0)
            engine.PutI1(MX_VAR_LD_STARTED, 0);
        engine.PutI1(MX_VAR_LD_STARTED, -1);
    }
    // The window lock comes first wherever both are taken (the question's end reads the window).
    std::unique_lock windowLock(window.lock);
    std::unique_lock lock(testLock);
    // Kept before currentCode changes below, as the question being closed is the one that was
    // current until now.
    const int previous = currentCode;
    // ldState gates the sampling: SampleResponse takes values just while it is -1.
    if (code == -1 || code == -2)
        ldState = code;
    {
        // ReplayAutoMarkers reads the ticks under mutex_ alone, so testLock does not protect them.
        std::lock_guard ticks(mutex_);
        markerTicks_[code] = mx::GetTickCount64();
    }
    switch (code) {
    case -1:
        // An answer left over from an earlier period must not be credited to the first question of
        // this one.
        pendingAnswer.clear();
        break;
    case -21:
    case -22:
        answerTime = window.reactionTime;
        answerValue = window.answerValue;
        // The text starts with the button's label, for example the label followed by "0.83 (6)".
        // AddAnswer tells YES from NO by that beginning, so the label has to stay in front.
        pendingAnswer = mx::FormatCW(code == -21 ? L"%ls %ls (%d)" : L"%ls %ls  (%d)",
                                     LangText(code == -21 ? L"BUTTON_YES" : L"BUTTON_NO").c_str(),
                                     mx::FormatCW(L"%0.2f", answerTime).c_str(), answerValue);
        answerValueText = std::to_wstring(answerValue);
        break;
    case -32:
        // The table line is built now, while the question, its answer and its statistics are
        // current, and held until EndQuestion writes it.
        pendingRow_ = BuildRowLine();
        break;
    default:
        break;
    }
    const bool question = IsQuestionMarker(code);
    int opened = 0;
    // Packs type and running number into one negative code: the third -4 marker gives -4 * 10000 -
    // 3 = -40003. Dividing by 10000 gives the type back and the remainder the number, so a type's
    // number has to stay below 10000.
    if (question)
        opened = code * 10000 - ++counters[TypeOfMarker(code)];
    if (code >= 0 || question) {
        // For a marker of 0 or more, opened is still 0, which leaves no question current.
        currentCode = opened;
        if (app->MainWindowReady()) {
            const int number = window.GetCurrentQuestion().number;
            for (int i = 0; i < 3; ++i)
                app->Stat().adapters[static_cast<std::size_t>(i)].setQuestion(number);
        }
    }
    if (question || code == -2) {
        // Codes of -40000 and below are packed question codes, so a question was open. Marker -2
        // goes through here even without one, which then just clears the samples.
        if (previous <= -40000 || code == -2) {
            // The response is closed before the question, so its final sample still enters the
            // score, and under the old code, because currentCode may already name the new
            // question.
            openCode = previous;
            CloseResponse();
            EndQuestion(previous);
        }
        // EndQuestion has set currentCode to 0, so the new question's code is put back.
        if (question)
            currentCode = opened;
        openCode = currentCode;
        if (code != -2) {
            // Closing a question empties the samples, so any found here were taken before this
            // question without one being open. The heading then carries the time of the first of
            // them instead of the present time.
            const std::list<ResponseSample>& samples = slots[kCurrentSlot].samples;
            const std::wstring when = ldState == -1 && !samples.empty() ? FormatDateTime(samples.front().date)
                                                                        : FormatDateTime(LocalNow());
            WriteText(L"\r\n\r\n\r\n\r\n######\t" + QuestionCodeText(opened) + L"\t" + when +
                          mx::FormatCW(L"\tvideo: %g\r\n", GetVideoTime()),
                      L"LD");
            WriteText(resultText_, L"LD");
        }
    }
    // Both locks are let go before the engine and the window are called, as either may call back
    // into this object.
    lock.unlock();
    windowLock.unlock();
    PublishResultValue();
    if (autoMarkersOn.load() != 0) {
        // Just the RQ and CQ markers are remembered with their video time; ReplayAutoMarkers sends
        // them again when the video comes near that time.
        if (code == -4 || code == -5) {
            const double time = GetVideoTime();
            std::lock_guard lists(mutex_);
            (code == -4 ? autoMarkerTimesRQ_ : autoMarkerTimesCQ_).push_back(time);
        }
        StoreAutoMarkers();
    }
    window.OnMarker(code);
}

// Tells whether the state a marker stands for is already in force. With openCode -50002, 50002 /
// 10000 is 5, so -5 is in force and -4 is not. Markers other than the four question markers, -1
// and -2 give false.
bool CMxExLD::IsMarker(int code) {
    if (IsQuestionMarker(code)) {
        std::lock_guard lock(testLock);
        return std::abs(openCode) / 10000 == -code;
    }
    if (code == -2)
        return app->Engine().GetI1(MX_VAR_LD_STARTED) == 0;
    if (code == -1)
        return app->Engine().GetI1(MX_VAR_LD_STARTED) != 0;
    return false;
}

void CMxExLD::ReplayAutoMarkers() {
    const std::uint64_t now = mx::GetTickCount64();
    int marker = 0;
    {
        std::lock_guard lock(mutex_);
        // A match lasts over several time events, so nothing is sent within about a second of the
        // last RQ or CQ marker, whether pressed or replayed. Without this one entry would open
        // several questions.
        if (now - markerTicks_[-5] <= 999 || now - markerTicks_[-4] <= 999)
            return;
        const double time = GetVideoTime();
        auto near = [time](const std::list<double>& times) {
            for (double entry : times)
                if (std::fabs(time - entry) <= 0.3)
                    return true;
            return false;
        };
        if (near(autoMarkerTimesCQ_))
            marker = -5;
        else if (near(autoMarkerTimesRQ_))
            marker = -4;
    }
    if (marker == 0)
        return;
    // Sent after mutex_ is released, because OnMarker takes that mutex to note the tick.
    if (CMxEngineExNS::CMxEngineExBaseInterface* base = app->base.load())
        base->OnMarker(marker);
}

void CMxExLD::OnInfoEvent(int id) {
    // Events are dropped whole while the window is busy, so neither a replayed marker nor a sample
    // comes from them.
    if (app->stopping.load() || window.busy.load() != 0)
        return;
    if (id == MX_INFO_TIME_VIDEO)
        ReplayAutoMarkers();
    if (id == MX_VAR_STAT_RES_P5 && app->started.load() && !app->stopping.load() && running_.load())
        OnResponseValue(app->Engine().GetVar(MX_VAR_STAT_RES_P5));
    window.OnInfoEvent(id);
}

// ---- responses ----

ResponseSample CMxExLD::AddResponseSample(const tagMX_VAR& value) {
    ResponseSample sample;
    sample.date = ToOleDate(LocalNow());
    sample.t = static_cast<double>(app->ClockMks()) / 1e6;
    sample.videoTime = GetVideoTime();
    sample.p5 = value.f1 * 100;
    sample.p20 = value.f2;
    sample.i1 = value.i1;
    sample.i2 = value.i2;
    slots[kCurrentSlot].samples.push_back(sample);
    return sample;
}

void CMxExLD::OnResponseValue(const tagMX_VAR& value) {
    {
        std::lock_guard lock(testLock);
        SampleResponse(value);
    }
    // Done after the block above has released testLock, since the engine answers the write under a
    // lock of its own.
    PublishResultValue();
}

void CMxExLD::PublishResultValue() {
    std::optional<float> value;
    {
        std::lock_guard lock(testLock);
        // Taking the value and emptying the field in one step means that it is written once, even
        // with two threads here. A newer value set before publishing replaces the older one.
        value = std::exchange(resultValue_, std::nullopt);
    }
    if (value)
        app->Engine().PutF1(MX_VAR_LD_RESULT, *value);
}

// Follows one response from its rise to its return to 0. Values 0.2, 0.5, 0.3, 0 add samples of
// 20, 50 and 30, set the result to 0.2 and then 0.5, and the closing 0 ends the response and sets
// it to 0. Zeros with no response open are still sampled. The caller holds testLock and publishes
// afterwards.
void CMxExLD::SampleResponse(const tagMX_VAR& value) {
    if (!app->started.load() || app->stopping.load() || !running_ || ldState != -1)
        return;
    if (value.f1 == 0 && openMaximum_.f1 > 0) {
        CloseResponse();
        return;
    }
    AddResponseSample(value);
    // The statistics table is rebuilt at a new maximum and not on the way down, so the report
    // shows the statistics as they stood at the peak.
    if (value.f1 > openMaximum_.f1) {
        openCode = currentCode;
        openMaximum_ = value;
        resultValue_ = value.f1;
        BuildStatTable();
    }
}

// Does nothing without an open response, so callers need not check. The samples stay in the
// current slot until the question ends, which lets one question hold several responses.
void CMxExLD::CloseResponse() {
    std::lock_guard lock(testLock);
    if (!running_ || !(openMaximum_.f1 > 0))
        return;
    // The zero sample marks the end of the response and must come before the times are worked out
    // and the question is scored.
    AddResponseSample(tagMX_VAR{});
    // log_ already holds the table of the last peak; the times are put in front of it and both are
    // written together.
    WriteResponseTimes();
    FlushLog(true);
    openMaximum_ = tagMX_VAR{};
    resultValue_ = 0.0f;
}

// Clears samples and measures but leaves the question and answer texts, which EndQuestion
// overwrites when it next files a slot. The caller holds testLock.
void CMxExLD::ResetQuestionSlots() {
    for (QuestionScore& slot : slots) {
        slot.samples.clear();
        slot.A = slot.I = slot.S = slot.S1 = slot.At = slot.It = slot.M = 0;
        slot.index = 0;
        slot.sign = 0;
    }
}

// Scores the samples gathered since the last question and files them by type. A code of no
// question type files nothing and just drops the samples.
void CMxExLD::EndQuestion(int code) {
    std::lock_guard lock(testLock);
    const QuestionType type = TypeOfCode(code);
    if (type == kOtherType) {
        ResetQuestionSlots();
        return;
    }
    auto file = [&](QuestionType into) {
        QuestionScore& slot = slots[into];
        slot.samples = slots[kCurrentSlot].samples;
        // Taken before the slot is appended, so it is the slot's own zero-based place in the list.
        slot.index = static_cast<int>(lists[into].size());
        ComputeQuestionScore(slot);
        slot.questionText = questionText;
        slot.answerValueText = answerValueText;
        slot.sign = questionSign;
        slot.question = currentQuestion;
        lists[into].push_back(slot);
    };
    // RQ and CQ questions are filed a second time under kEQ, so the EQ ranking covers them as
    // well.
    if (type == kRQ || type == kCQ)
        file(kEQ);
    file(type);
    const QuestionScore& scored = slots[type];
    // scored refers to the slot itself, so this has to be written before the slots are reset.
    WriteText(mx::FormatCW(L"\r\nR(m)\t%g\r\nR(a)\t%g\r\ntR(i)\t%g\r\n", scored.M, scored.A, scored.I),
              L"LD");
    ResetQuestionSlots();
    // pendingAnswer is written but not cleared: AddAnswer comes later, reads YES or NO from it and
    // clears it.
    if (!pendingAnswer.empty())
        WriteText(L"[" + pendingAnswer + L"]\t{" + questionText + L"}\r\n", L"LD");
    WriteWarnings(app->questionWarnings);
    WriteText(L"######\t" + QuestionCodeText(code) + L"\t" + FormatDateTime(LocalNow()) +
                  L"\tEND\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
              L"LD");
    if (!pendingRow_.empty()) {
        WriteText(pendingRow_, L"ROW");
        pendingRow_.clear();
    }
    // With both codes at 0 no question is open, and a following marker does not end this one
    // twice.
    currentCode = 0;
    openCode = 0;
    if (app->MainWindowReady()) {
        const int number = window.GetCurrentQuestion().number;
        app->Stat().adapters[0].setQuestion(number > 0 ? number : 0);
    }
}

void CMxExLD::AddAnswer(const std::wstring& type, double reactionTime, double answerTimeSeconds, int value) {
    std::lock_guard lock(testLock);
    // A step that closed its question while the test ended hands its answer over afterwards: the ended
    // test's log stays empty.
    if (!running_) {
        pendingAnswer.clear();
        return;
    }
    AnswerLogEntry entry;
    entry.type = type;
    entry.reactionTime = reactionTime;
    entry.answerTime = answerTimeSeconds;
    if (!pendingAnswer.empty()) {
        const std::wstring yes = LangText(L"BUTTON_YES");
        // The pending text begins with the YES label or is taken as a NO. With no pending text the
        // answer stays empty.
        entry.answer = pendingAnswer.compare(0, yes.size(), yes) == 0 ? L"YES" : L"NO";
    }
    entry.sign = questionSign;
    entry.value = value;
    answers.push_back(std::move(entry));
    pendingAnswer.clear();
}

// ---- the test ----

bool CMxExLD::StartTest() {
    std::lock_guard lock(testLock);
    // A test still running is ended and reported first. It must not take the locks itself, because
    // testLock is already held here and the window lock has to come before it.
    FormatGlobalResult(false, false);
    resultText_.clear();
    app->Engine().PutStr(MX_VAR_LD_RESULT, L"", 0);
    // Without a main window no test starts, but the old one has been ended and its result cleared
    // by now.
    if (!app->MainWindowReady())
        return false;
    for (std::list<QuestionScore>& list : lists)
        list.clear();
    ResetQuestionSlots();
    tally.clear();
    answers.clear();
    ClearAnalysis();
    openCode = 0;
    currentCode = 0;
    counters = {};
    BeginReport();
    running_ = true;
    app->Engine().PutI1(MX_FILTER_PAUSE, 0);
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->StartSession(nullptr, nullptr);
    window.TakeItemNameForTest();
    CMxExStat& stat = app->Stat();
    stat.adapters[0].Clone(stat.adapters[4], 0, 0.0, 0.0);
    stat.adapters[0].SetMaxT(0.0);
    if (!stat.adapters[0].IsStarted())
        stat.adapters[0].Start(true, true, 0.0, -1.0);
    return true;
}

// Ranks the kEQ records after scaling them by duration, and writes the ranking to the "QTE" text,
// which is closed here and not with the others. The returned "?" is not used by
// FormatGlobalResult.
std::wstring CMxExLD::FormatEQRanking() {
    testQuality_ = VariantToFloat(app->GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1));
    NormalizeByDuration(lists);
    WriteText(L"\r\n######\t" + app->GetDocument() + L"\t" + FormatDateTime(LocalNow()) + L"\r\n\r\n", L"LD");
    WriteText(RankEQRecords(lists[kEQ]), L"QTE");
    WriteWarnings(app->testWarnings);
    WriteText(RankingLegend(), L"QTE");
    WriteText(FormatIERecords(), L"QTE");
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->CloseFile(L"QTE", true, false);
    // Asks FormatGlobalResult to run the session analysis once the other report texts are closed.
    analyse_ = true;
    return L"?";
}

// Ends the running test and returns its verdict, or the empty text when none is running. With
// abort the evaluation is skipped and the verdict is empty, but the state is reset all the same.
// Pass takeLock as false just when the calling thread already holds testLock.
std::wstring CMxExLD::FormatGlobalResult(bool takeLock, bool abort) {
    if (!IsRunning())
        return {};
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (abort && db != nullptr)
        db->AbortSession(true);
    // The window lock comes first wherever both are taken.
    std::unique_lock windowLock(window.lock, std::defer_lock);
    std::unique_lock lock(testLock, std::defer_lock);
    if (takeLock) {
        windowLock.lock();
        lock.lock();
    }
    analyse_ = false;
    CMxEngine21& engine = app->Engine();
    // A zero value closes a response that is still open, so its end is logged and sampled before
    // the last question is scored.
    SampleResponse(tagMX_VAR{});
    std::string result;
    std::wstring report;
    if (!abort) {
        // The last question may never have received its closing marker; ending it here brings it
        // into the lists before they are evaluated.
        if (currentCode <= -40000) {
            openCode = currentCode;
            EndQuestion(currentCode);
        }
        if (!lists[kRQ].empty()) {
            // This result stands when there are RQ questions but no CQ ones. With both, it is
            // cleared below and replaced by the one from the pairs, or stays empty when GetPE
            // returns 0.
            result = FormatMaxResult(lists, engine.GetI1(MX_VAR_LD_MODE_OPPOSITE) != 0, tally, report);
            WriteText(report, L"LD");
            report.clear();
            WriteWarnings(app->testWarnings);
        }
    }
    engine.PutI1(MX_VAR_STAT_RES_F9, 0);
    if (!abort && !lists[kRQ].empty() && !lists[kCQ].empty()) {
        FormatDTResult(answers, tally, report);
        CMxExStat& stat = app->Stat();
        if (stat.adapters[0].IsStarted()) {
            stat.adapters[0].MakeBT(true);
            stat.adapters[1].Clone(stat.adapters[0], -1, 0.0, 0.0);
            stat.adapters[2].Clone(stat.adapters[0], 1, 0.0, 10000000.0);
            for (int i = 0; i < 3; ++i)
                stat.adapters[static_cast<std::size_t>(i)].Stop(i, false);
        }
        std::list<CMxStatHist::tagPE_LIST> all;
        stat.adapters[0].GetPE(all, true);
        if (!all.empty())
            all.pop_front();
        std::list<CMxStatHist::tagPE_LIST> entries;
        result.clear();
        if (stat.adapters[0].GetPE(entries, false) != 0) {
            if (entries.size() >= 2)
                CollectPEEvalRecords(entries);
            result = EvaluateIEPairs(entries, tally, report, &iePairRecords);
            if (all.size() >= 2)
                for (const CMxStatHist::tagPE_LIST& entry : all)
                    AddPEEvalRecord(entry);
        }
        WriteText(report, L"LD");
    }
    if (!abort && !lists[kEQ].empty())
        FormatEQRanking();
    resultText_ = abort ? std::wstring() : mx::Utf8ToWide(result);
    // Copied under the lock, as it is needed for the engine and the caller after the lock is gone
    // and another thread may start a test.
    const std::wstring verdict = resultText_;
    WriteText(L"\r\n\r\n######################## global result\r\nLD result\t" + resultText_ + L"\r\n",
              L"LD");
    if (db != nullptr)
        for (const wchar_t* kind : {L"LD", L"ROW", L"PE"})
            db->CloseFile(kind, true, true);
    app->Measure().Complete(true);
    // Runs after the report texts are closed, so the analysis follows the last write to them.
    if (analyse_)
        AnalyseLdSession();
    flushes_ = 0;
    questionText.clear();
    answerValueText.clear();
    questionSign = 0;
    {
        std::lock_guard warnings(app->warningMutex);
        app->questionWarnings.clear();
        app->testWarnings.clear();
    }
    // Cleared before the locks are released, so markers and samples arriving through the engine
    // writes below find no test running.
    running_ = false;
    answers.clear();
    // Not owned when the caller asked for no locking; the caller then goes on holding its own.
    if (lock.owns_lock()) {
        lock.unlock();
        windowLock.unlock();
    }
    // The engine's LD statistics answer these writes under their own lock and notify the test of their
    // results from there: the test's locks are not held meanwhile.
    PublishResultValue();
    app->StopTestRecording();
    engine.PutStr(MX_VAR_LD_RESULT, verdict.c_str(), 0);
    engine.PutI1(MX_VAR_LD_STARTED, 0);
    engine.PutI1(MX_VAR_STAT_RES_F9, 0);
    CMxExStat& stat = app->Stat();
    // Reached with the adapter still started when the test was aborted or lacked RQ or CQ
    // questions, as the evaluation above did not stop it then.
    if (stat.adapters[0].IsStarted()) {
        stat.adapters[1].Clone(stat.adapters[0], -1, 0.0, 0.0);
        stat.adapters[2].Clone(stat.adapters[0], 1, 0.0, 0.0);
        for (int i = 0; i < 3; ++i)
            stat.adapters[static_cast<std::size_t>(i)].Stop(i, false);
    }
    // Once the locks are let go: showing a picture reads the colour test before the main window's lock.
    if (!app->stopping.load() && app->MainWindowReady())
        app->ShowPicture(L"", 1000);
    if (db != nullptr)
        db->StopSession(true);
    app->Measure().Reset();
    return verdict;
}

// ---- the report ----

void CMxExLD::WriteText(const std::wstring& text, const wchar_t* kind) {
    if (text.empty())
        return;
    const std::string bytes = mx::WideToUtf8(text);
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->WriteFile(kind, bytes.data(), static_cast<unsigned>(bytes.size()), true);
}

void CMxExLD::BeginReport() {
    log_.push_back(kRule);
    log_.push_back(FormatDateTime(LocalNow()));
    log_.push_back(app->GetDocument());
    log_.push_back(mx::FormatCW(L"video timer:\t%g", GetVideoTime()));
    // The question file is named just when a test is loaded and the LD mode is 1.
    if (window.HasTest() && app->Engine().GetI1(MX_VAR_LD_MODE) == 1)
        log_.push_back(L"LDQ:\t" + window.GetQuestionFile());
    log_.push_back(kRule);
    log_.push_back(L"### Main config");
    log_.push_back(kRule);
    FlushLog(false);
    WriteRowHeader();
}

// Writes four fixed columns and six for each variable used. BuildRowLine walks the same range with
// the same conditions and column order; a change to one must be made to the other, or values land
// under the wrong headings.
void CMxExLD::WriteRowHeader() {
    std::wstring header = L"Question\tAnswer\ttype\tN";
    CMxEngine21& engine = app->Engine();
    for (int id = kFirstRowVariable; id <= kLastRowVariable; ++id) {
        const std::wstring name = ShortName(id);
        if (name.empty() || !engine.GetStatCalc(id))
            continue;
        // The END and START variables are left out of the table: header and lines alike.
        if (name == L"END" || name == L"START")
            continue;
        for (const wchar_t* column : {L"_cMin", L"_bMin", L"_cMax", L"_bMax", L"_vRates", L"_cRates"})
            header += L"\t" + name + column;
    }
    WriteText(header + L"\r\n", L"ROW");
}

std::wstring CMxExLD::BuildRowLine() {
    std::lock_guard lock(testLock);
    if (!running_)
        return {};
    const std::wstring code = QuestionCodeText(currentCode);
    // The code text holds the number before the tab and the type after it, and the table wants
    // them the other way round. Without a tab, npos + 1 wraps to 0 and both columns get the whole
    // text.
    const std::size_t tab = code.find(L'\t');
    std::wstring line = TrimBlanks(questionText) + L"\t" + TrimBlanks(pendingAnswer) + L"\t" +
                        TrimBlanks(code.substr(tab + 1)) + L"\t" + code.substr(0, tab);
    CMxEngine21& engine = app->Engine();
    for (int id = kFirstRowVariable; id <= kLastRowVariable; ++id) {
        const std::wstring name = ShortName(id);
        if (name.empty() || !engine.GetStatCalc(id) || name == L"END" || name == L"START")
            continue;
        float cMin = 0, cMax = 0, bMin = 0, bMax = 0, rate = 0;
        int type = 0;
        // The variables start at 0, so columns that GetStat does not fill show 0. The type goes
        // into the _vRates column, and just types 1 and 2 have a rate.
        engine.GetStat(id, &cMin, &cMax, &bMin, &bMax, &rate, &type);
        const double cRates = type == 1   ? engine.GetStatRate1v(id)
                              : type == 2 ? engine.GetStatRate2v(id)
                                          : 0.0;
        line += L"\t" + Number(cMin) + L"\t" + Number(bMin) + L"\t" + Number(cMax) + L"\t" + Number(bMax) +
                L"\t" + std::to_wstring(type) + L"\t" + Number(cRates);
    }
    return line + L"\r\n";
}

// Fills log_ and writes nothing; CloseResponse sends it out. Starting with clear keeps just the
// table of the latest maximum.
void CMxExLD::BuildStatTable() {
    log_.clear();
    log_.push_back(kRule);
    std::wstring header;
    for (const wchar_t* name : {L"Name", L"cMin", L"bMin", L"cMax", L"bMax", L"vRates", L"cRates"})
        header += (header.empty() ? L"" : L"\t") + Padded(name);
    log_.push_back(header);
    CMxEngine21& engine = app->Engine();
    for (int id = kFirstStatistic; id <= kLastStatistic; ++id) {
        const std::wstring name = ShortName(id);
        if (name.empty())
            continue;
        float cMin = 0, cMax = 0, bMin = 0, bMax = 0, rate = 0;
        int type = 0;
        if (!engine.GetStat(id, &cMin, &cMax, &bMin, &bMax, &rate, &type) || type == 0) {
            // A variable without statistics keeps a line with its name alone.
            log_.push_back(name);
            continue;
        }
        const double cRates = type == 1   ? engine.GetStatRate1v(id)
                              : type == 2 ? engine.GetStatRate2v(id)
                                          : 0.0;
        std::wstring row = Padded(name);
        for (const std::wstring& field :
             {Number(cMin), Number(bMin), Number(cMax), Number(bMax), std::to_wstring(type), Number(cRates)})
            row += L"\t" + Padded(field);
        log_.push_back(row);
    }
    log_.push_back(L"");
    log_.push_back(mx::FormatCW(L"LD\t%g", static_cast<double>(openMaximum_.f2)));
    log_.push_back(kRule);
    log_.push_back(LangText(L"INFO_V4_AUDIO"));
    log_.push_back(kRule);
}

// Finds the first and last samples above 0 and the peak. Samples 0, 20, 50, 50, 30, 0 give 20, 30
// and the first 50, since an equal value does not replace the peak. The samples reach back to the
// start of the question, so earlier responses to it are included.
void CMxExLD::WriteResponseTimes() {
    const std::list<ResponseSample>& samples = slots[kCurrentSlot].samples;
    const ResponseSample none{};
    const ResponseSample* from = nullptr;
    const ResponseSample* to = nullptr;
    const ResponseSample* peak = nullptr;
    float largest = 0;
    for (const ResponseSample& sample : samples) {
        if (sample.p5 > 0) {
            if (from == nullptr)
                from = &sample;
            to = &sample;
        }
        if (sample.p5 > largest) {
            largest = sample.p5;
            peak = &sample;
        }
    }
    std::list<std::wstring> aside;
    // The table is set aside so that the times can be logged ahead of it, and is spliced back
    // behind them at the end.
    aside.swap(log_);
    log_.push_back(kRule);
    auto add = [&](const wchar_t* dateKey, const wchar_t* videoKey, const ResponseSample* sample) {
        const ResponseSample& shown = sample != nullptr ? *sample : none;
        log_.push_back(LangText(dateKey) + L"\t" + FormatDateTime(shown.date));
        log_.push_back(LangText(videoKey) + L"\t" + FormatDuration(shown.videoTime));
    };
    add(L"LOGLD_LIE_TIME_FROM", L"LOGLD_LIE_TIME_FROM_VIDEO", from);
    add(L"LOGLD_LIE_TIME_TO", L"LOGLD_LIE_TIME_TO_VIDEO", to);
    add(L"LOGLD_LIE_TIME", L"LOGLD_LIE_TIME_VIDEO", peak);
    if (openCode >= 0)
        log_.push_back(LangText(L"LOGLD_LIE_QUESTION") + L"\t" + std::to_wstring(openCode));
    log_.splice(log_.end(), aside);
}

void CMxExLD::FlushLog(bool leadingBlankLines) {
    if (leadingBlankLines)
        WriteText(L"\r\n\r\n", L"LD");
    // Lines leave the log as they are written, so it ends empty. The line end is added before
    // WriteText, which would skip an empty line otherwise.
    while (!log_.empty()) {
        WriteText(log_.front() + L"\r\n", L"LD");
        log_.pop_front();
    }
    ++flushes_;
}

// Writes the share of each warning code 1 to 3 among all counted, code 0 meaning no warning: 90 of
// code 0 and 10 of code 1 give 10.00% for the first key. Nothing is written when code 0 is all
// there is.
void CMxExLD::WriteWarnings(const std::map<int, int>& tally) {
    int sum = 0;
    std::map<int, int> counts;
    {
        // The tally is a reference to the hub's own map, so even the test for empty needs the
        // lock. The copy lets the texts be written without it.
        std::lock_guard lock(app->warningMutex);
        if (tally.empty())
            return;
        counts = tally;
    }
    for (const auto& [code, count] : counts)
        sum += count;
    const int ok = counts.count(0) != 0 ? counts[0] : 0;
    if (sum == ok || sum <= 0)
        return;
    const wchar_t* const keys[] = {L"MESSAGE_LD_WARNING_FACE", L"MESSAGE_LD_WARNING_LIGHT",
                                   L"MESSAGE_LD_WARNING_FPS"};
    for (int code = 1; code <= 3; ++code)
        if (counts[code] > 0)
            WriteText(LangText(keys[code - 1]) +
                          mx::FormatCW(L"\t[%0.2f%%]\r\n", counts[code] * 100.0 / static_cast<double>(sum)),
                      L"LD");
}

// ---- the window's entries ----

void CMxExLD::TakeQuestionFile(const std::wstring& path) {
    {
        // Held just for the assignment; the window loads the questions without it.
        std::lock_guard lock(mutex_);
        questionFile_ = path;
    }
    window.SetQuestionFile(path);
    window.LoadQuestions();
}

void CMxExLD::SetTextSwitch(bool on) {
    // Stored before the reload, so the questions are loaded under the new setting.
    textSwitch.store(on ? 1 : 0);
    window.LoadQuestions();
}

void CMxExLD::OnWindowCommand(int id) {
    {
        std::lock_guard lock(mutex_);
        // Each command is recorded, including those that are ignored below because answers are not
        // enabled.
        commands_.push_back(id);
    }
    if ((id == 47001 || id == 47002) && !window.AnswerCommandsEnabled())
        return;
    if (id == 47001)
        window.OnCmdAnswer(6);
    else if (id == 47002)
        window.OnCmdAnswer(7);
}
