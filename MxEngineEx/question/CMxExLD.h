// The question test of the hub: it receives the test's markers and the framework's variable events, turns
// them into question codes, samples the response of the open question, scores the questions and writes the
// question test's report ("LD") and response table ("ROW").
#pragma once

#include <pugixml.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/question/CMxExLDW.h"
#include "MxEngineEx/question/QuestionPairs.h"
#include "MxEngineEx/question/QuestionPositions.h"
#include "MxEngineEx/question/QuestionScoring.h"
#include "MxEngineEx/question/QuestionSequence.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMxExHub;

// The state of a colour test that the main window's overlay picture shows.
struct CMxExColourTest {
    // The eight colours, in the byte order of the picture's pixels.
    std::array<std::array<std::uint8_t, 3>, 8> colours{};
    // The current row of marks: a colour whose mark is not negative has been answered.
    std::array<int, 8> marks{};
    // The first selectable picture row, counted from 0; the answered zones whiten from the row above it.
    int startRow = 0;
};

// The question window's current question.
struct CMxExLDQuestion {
    int number = -1;
    double answerStart = -1.0; // seconds of the test; negative until the answer period starts
    std::wstring flags;
    std::wstring type; // "imin" and "imax" mark interval questions
    double parameter = 0;
};

// One entry of the question test's per-question evaluation list.
struct CMxExLDEvaluation {
    std::wstring question;
    float E1 = 0, E2 = 0, ERe = 0;
    float I1 = 0, I2 = 0, IRe = 0;
    float Re = 0;
    double G1 = 0, G2 = 0, R1 = 0, R2 = 0;
    double Sys1 = 0, Sys2 = 0;
};

// The colour answers of a test with the palette they were given in.
struct CMxExColourAnswers {
    std::array<std::array<std::uint8_t, 3>, 8> palette{}; // red, green, blue
    // Answer i (0-7) and 8 + i: the place (1-8) at which colour i was chosen in the first and the second
    // row; -1 not chosen.
    std::array<int, 16> answers{};
    int entered = 0; // colours chosen in the test
};

// The "YN" rows of the MI data: every relevant answer paired with the last control answer before it.
void WriteAnswerPairs(pugi::xml_node table, const std::list<AnswerLogEntry>& answers);
// The "CLR" table under root when at least eight colour answers were entered.
void WriteColourTable(pugi::xml_node root, const CMxExColourAnswers& colours);
// The MI data text: tab-indented lines ending in LF, without a declaration.
std::string SerializeMIDocument(const pugi::xml_document& document);

class CMxExLD {
public:
    explicit CMxExLD(CMxExHub* hub);
    ~CMxExLD();

    // ---- markers and events ----
    // The marker protocol: question markers open questions (their codes), -1/-2 start and stop LD periods,
    // -21/-22 register answers. Only while a test runs.
    void OnMarker(int code);
    bool IsMarker(int code);
    // Every variable event the hub handles: the auto-marker replay, the response samples, the window's.
    void OnInfoEvent(int id);
    mx::HWND GetWindow() const { return window.GetWindow(); }
    // Makes the question window as a hidden child of the framework main window.
    void CreateWindow(mx::HWND parent) { window.CreateWindow(parent); }

    // ---- the test ----
    bool StartTest();
    // Ends the test and gives the global verdict ("DI", "NDI", "INC" or empty); empty when none runs.
    std::wstring FormatGlobalResult(bool takeLock, bool abort);
    // Ends a running test, forming and logging its global result.
    void EndTest() { FormatGlobalResult(true, false); }
    void BuildGlobalResult() { FormatGlobalResult(true, false); }
    void OnResponseValue(const tagMX_VAR& value);
    void CloseResponse();
    void EndQuestion(int code);
    // Logs an answer of the running test; an answer handed over once the test has ended is dropped.
    void AddAnswer(const std::wstring& type, double reactionTime, double answerTime, int value);
    // The counter of the type that a marker code opens.
    int MarkerCount(int code);
    // The video time: framework variable 10063.
    double GetVideoTime();
    bool IsRunning();
    // The last global verdict.
    std::wstring ResultText();
    // The ranking of the main phase's questions by their pairs (the window's history, the measurement's
    // samples and references); replaces the positions table and the pair records. One triple per entry.
    std::vector<RankedTriple> RankQuestions();
    // The pair records of the last ranking.
    std::list<QuestionPairRecord> QuestionPairs() const;

    // ---- what the end of a test leaves (under the test lock) ----
    // The ranking text of the EQ list ("QTE"); sets the analysis flag. Returns "?".
    std::wstring FormatEQRanking();
    // Rebuilds the PE entry records from the first statistics histogram's entries.
    void CollectPEEvalRecords(const std::list<CMxStatHist::tagPE_LIST>& entries);
    // Appends a histogram entry record (and the measurement's evaluation entry) for one entry.
    void AddPEEvalRecord(const CMxStatHist::tagPE_LIST& entry);
    std::wstring FormatIERecords();
    // The MI data document, stored as "MI_XML" when results may be saved. True.
    bool AnalyseLdSession();
    std::list<PEEvalRecord> peEntryRecords;
    std::list<PEEvalRecord> histogramRecords;
    std::list<PEEvalRecord> iePairRecords;

    // The question window holds questions; reloads its question file; takes the current language's texts for
    // its buttons; its answer mode (1: "AUDIO", answers by voice).
    bool HasTest() { return window.HasTest(); }
    void LoadQuestions() { window.LoadQuestions(); }
    void UpdateButtonTexts() { window.UpdateButtonTexts(); }
    int AnswerMode() {
        std::lock_guard guard(window.lock);
        return window.set.answerMode;
    }
    // The question window takes a question file: it ends a running test, stores the path and reloads.
    void TakeQuestionFile(const std::wstring& path);
    // The test switch (framework variable 10120): on reloads the questions, off clears them.
    void SetTextSwitch(bool on);

    // The hint of the overlay's tooltip: the question test gives none.
    std::wstring HintText() const { return {}; }
    // The colour test of the current question, when it is a colour question.
    std::optional<CMxExColourTest> CurrentColourTest();
    // A click on the colour test's picture (drawn in drawRect): true when it was taken.
    bool OnColourTestClick(unsigned x, unsigned y, const mx::RECT& drawRect, const mx::Image& picture);
    // How far (seconds) a question's video may run past its length before it ends the question: the current
    // question's text length. None once the questions have run out or the question is answered.
    std::optional<double> VideoEndMargin();
    // A command of the question window: 47001 answers Yes, 47002 No.
    void OnWindowCommand(int id);

    // The commands the question window was handed, for the framework's tests.
    std::vector<int> CommandsHanded() {
        std::lock_guard lock(mutex_);
        return std::move(commands_);
    }

    // What the measurement reads of the test: the current question (a default record while none runs), the
    // question file's path, the evaluations and the position table the test rebuilds from the samples.
    CMxExLDQuestion GetCurrentQuestion();
    std::wstring QuestionFilePath() { return window.GetQuestionFile(); }
    // The evaluations are the histogram entry records of the last test.
    std::vector<CMxExLDEvaluation> Evaluations() const {
        std::lock_guard lock(mutex_);
        return evaluations_;
    }
    // Adds the questions of a scan of the measurement's samples that the table does not hold yet.
    void BuildQuestionPositions();
    QuestionPositionTable QuestionPositions() const {
        std::lock_guard lock(mutex_);
        return positions_;
    }
    // The per-question result blocks under the result document's "stat" (question -1: all of them).
    void WriteQuestionStat(int index, pugi::xml_node target);
    // The newest-first values of an interval question: a minimum (or maximum) in the middle third opens the
    // question at once. Lists of fewer than 50 values are ignored.
    void ApplyIntervalRange(const std::vector<float>& values, const std::vector<double>&) {
        window.ApplyIntervalRange(values);
    }

    void SetEvaluationsForTesting(std::vector<CMxExLDEvaluation> evaluations) {
        std::lock_guard lock(mutex_);
        evaluations_ = std::move(evaluations);
    }
    void SetQuestionPositionsForTesting(QuestionPositionTable positions) {
        std::lock_guard lock(mutex_);
        positions_ = std::move(positions);
    }

    // The question file it was handed last, for the framework's tests.
    std::wstring QuestionFileHanded() {
        std::lock_guard lock(mutex_);
        return questionFile_;
    }

    // The relevant-question (rq) or control-question auto-marker list as "%i:%i;" pairs.
    std::wstring AutoMarkers(bool rq);
    // Replaces one part of the current document's stored lists and reloads both lists from the store.
    void SetAutoMarkers(bool rq, std::wstring list);
    // The settings entry of a document's auto markers: its normalised whole path ("*null" without one).
    static std::wstring AutoMarkerKey(const std::wstring& document);
    // The colour answers entered in the test, from the question window's colour state.
    CMxExColourAnswers EnteredColourAnswers();

    std::atomic<int> autoMarkersOn{0};
    std::atomic<int> smartMeasure{0}; // its sign is a mode, its size the setting
    std::atomic<int> mix{0};
    std::atomic<int> textSwitch{0};
    std::atomic<float> checkQuality{0};

    // The test's records, under the test lock.
    std::recursive_mutex testLock;
    QuestionLists lists;
    std::array<QuestionScore, kTypeCount> slots;
    std::list<AnswerLogEntry> answers;
    VerdictTally tally;
    std::array<int, kTypeCount> counters{};
    int currentCode = -100;
    int openCode = -100;
    int ldState = 0;
    std::wstring questionText;
    std::wstring answerValueText;
    std::wstring pendingAnswer;
    int questionSign = 0;
    LDQuestion currentQuestion;
    double answerTime = 0;
    int answerValue = 0;

    // The question window.
    CMxExLDW window;

private:
    // Appends the text to the session file of the kind, in UTF-8.
    void WriteText(const std::wstring& text, const wchar_t* kind);
    void BeginReport();
    void WriteRowHeader();
    std::wstring BuildRowLine();
    void WriteWarnings(const std::map<int, int>& tally);
    void WriteResponseTimes();
    void FlushLog(bool leadingBlankLines);
    void BuildStatTable();
    ResponseSample AddResponseSample(const tagMX_VAR& value);
    // The response sampling under the test lock; the value for engine variable 126 waits in resultValue_
    // until PublishResultValue writes it without the lock.
    void SampleResponse(const tagMX_VAR& value);
    void PublishResultValue();
    void ResetQuestionSlots();
    std::wstring LangText(const wchar_t* key);
    void ReplayAutoMarkers();
    // Stores the recorded auto-marker times with the current document.
    void StoreAutoMarkers();
    // A scan of a copy of the measurement's samples.
    QuestionScan ScanSamples();
    // Empties the records, the pair list and the positions table of the previous test.
    void ClearAnalysis();

    CMxExHub* app;
    mutable std::mutex mutex_;
    std::wstring questionFile_;
    std::vector<int> commands_;
    std::list<QuestionPairRecord> pairs_;
    // Written under the test lock; read without it, so that asking does not wait for the end of a test.
    std::atomic<bool> running_{false};
    // Under the test lock.
    tagMX_VAR openMaximum_{};
    std::optional<float> resultValue_;
    std::list<std::wstring> log_;
    int flushes_ = 0;
    std::wstring resultText_;
    std::wstring pendingRow_;
    std::map<int, std::uint64_t> markerTicks_;
    std::list<double> autoMarkerTimesCQ_;
    std::list<double> autoMarkerTimesRQ_;
    std::vector<CMxExLDEvaluation> evaluations_;
    QuestionPositionTable positions_;
    // Under the test lock: the EQ ranking ran, and the test quality value at that moment.
    bool analyse_ = false;
    float testQuality_ = 0;
};
