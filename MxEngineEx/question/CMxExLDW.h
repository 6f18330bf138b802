// The question window's test state and run loop: it loads the question file, moves the current question
// through its phases on every video frame that enters the engine, sends the markers, opens and closes the
// LD periods, collects the answers and stops the test when the questions run out.
// The window on the screen (CMxExLDWindow) shows this state and answers into it; the state runs without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MxEngineEx/question/ColourQuestions.h"
#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionSequence.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMxExHub;
class CMxExLD;
class CMxExLDWindow;

class CMxExLDW {
public:
    CMxExLDW(CMxExHub* hub, CMxExLD& test);
    ~CMxExLDW();
    CMxExLDW(const CMxExLDW&) = delete;
    CMxExLDW& operator=(const CMxExLDW&) = delete;

    // ---- the question file ----
    // Discards the last load and, while the test is switched on, reads the question file.
    void LoadQuestions();
    // The question file: the one taken last, else the setting "LDQ" ("*": "ld_test.ldq" beside the framework
    // library); empty when no such file exists.
    std::wstring GetQuestionFile();
    // Ends a running test and takes the path.
    void SetQuestionFile(const std::wstring& path);

    // ---- the run ----
    // The start button: a session, the measurement and the test's first step.
    void StartTest();
    // Variable events: 63 (a frame entered the engine) runs the frame step.
    void OnInfoEvent(int id);
    // One step of the current question; true asks the caller to step again.
    bool Step();
    // The answer buttons: 6 Yes, 7 No; a scale button's value. The windows of the child hubs answer alike.
    void OnCmdAnswer(int code);
    void ChooseScale(int value);
    // The answer commands (Yes, No, the scale) are taken only while the test is switched on and questions
    // are left; the window drops them otherwise, whether they come from its buttons or from the video player.
    bool AnswerCommandsEnabled();
    // ---- colour questions ----
    // The palette from the picture of the file's first colour question; false when it cannot be read.
    bool CalibrateColors(const std::wstring& picturePath);
    // Records the choice of a palette colour for the current question (-1 unforced: the first one not used).
    // Both choices are this window's alone: the split cores' windows make the automatic and unforced ones at
    // their own steps.
    void ChooseColour(int index, bool forced);
    // Completes the current row when one colour of it is left.
    void AutoChooseColour();
    // A click on the main window's picture, drawn in rect: true when it was taken (a colour chosen, or the
    // question's delay still running). The split cores' windows choose the same colour.
    bool HitTestColors(mx::POINT point, const mx::RECT& rect, const mx::Image& picture);

    // After the test object's own work on a marker.
    void OnMarker(int code);
    // A copy of the current question (a default one when there is none).
    LDQuestion GetCurrentQuestion();
    bool HasTest();
    // The interval question's values, newest first: see CMxExLD::ApplyIntervalRange.
    void ApplyIntervalRange(const std::vector<float>& values);
    // Waits for a stop sequence that is under way.
    void JoinStop();

    // Milliseconds of the hub's clock; 0 when the hub has no capture window or its clock is not positive.
    std::uint64_t GetElapsedMs();

    // ---- the window ----
    // Makes the window as a hidden child of the main window (GUI thread); false when it could not be made.
    bool CreateWindow(mx::HWND parent);
    // Null before CreateWindow.
    CMxExLDWindow* View() { return view_.get(); }
    mx::HWND GetWindow() const;
    // The captions of the Yes and No buttons (GUI thread).
    void UpdateButtonTexts();
    // The test's start keeps the item's name and gives it the name field's text.
    void TakeItemNameForTest();
    // Under the lock: when the current question (or the pause before it) began, ms of GetElapsedMs, -1 unset.
    std::int64_t QuestionStartMs() const { return questionStart_; }
    // The end of the test waits to begin or runs.
    bool StopPending() {
        std::lock_guard guard(stopLock_);
        return pendingStop_ != 0;
    }

    // What the test reads of the window, under the window lock.
    std::recursive_mutex lock;
    QuestionSet set;
    std::vector<LDQuestion> history;
    // The main phase's ranking as the last second phase used it, by 1-based entry.
    std::map<int, RankedTriple> rankingMap;
    ColourState colours;
    int answerCode = -1;
    int answerValue = 0;
    double reactionTime = -1.0;
    double clockTime = -1.0;
    std::atomic<int> busy{0};
    std::atomic<int> dirty{0};

    // The process-wide count of steps running: one step runs at a time across all question windows.
    static std::atomic<int> stepCounter;

private:
    // What a step hands to the engine and the host once the window lock is let go, in this order: the
    // markers, the opening of the question's period, and at the end of the answer window the period's close
    // and the answer. The hub answers every write of 125 with a marker that takes the window lock, and
    // markers reach the host, whose handlers take locks of their own.
    struct StepOutput {
        std::optional<std::wstring> picture; // the current question's picture, shown while it is asked
        std::vector<int> markers;
        bool openPeriod = false;
        bool closing = false; // the answer window is over: the question leaves the list afterwards
        bool answered =
            false; // a closing question that is not skipped: its period closes, its answer is logged
        std::wstring kind;
        double reactionTime = -1.0;
        double clockTime = -1.0;
        int answerValue = 0;
        std::int64_t elapsed = 0;
        unsigned generation = 0;
        // What the windows of the child cores take over: they hold copies of this window's questions.
        std::int64_t questionStart = -1;
        std::optional<LDQuestion> current;              // the current question after the step
        std::optional<std::list<LDQuestion>> questions; // the list the step built anew or emptied
        bool started = false;                           // a question is under way: the test runs
        bool autoColour = false;                        // the automatic colour choice ran
        bool ldMode = false;                            // engine variable 122 was set to 1
        bool stopPending = false;                       // the questions ran out: the running tests end
    };
    // The step's work under the window lock.
    bool StepQuestion(StepOutput& out);
    void HandOver(const StepOutput& out);
    // A child core's window follows its parent's step, with no lock of the parent held.
    void FollowStep(const StepOutput& parent);
    // The closed question leaves the list; gives the click that came while it closed, which counts for what
    // follows.
    std::optional<std::pair<bool, int>> FinishQuestion(const StepOutput& out);
    // That click, given with the window lock let go: it reaches the split cores' windows, and a child's
    // load takes its own lock and then its parent's.
    void ReplayClick(const std::optional<std::pair<bool, int>>& click);
    bool NextQuestion();
    void EndMainPhase();
    void PrefetchPictures();
    // The frame step's end of the test: pause, wait, the global result, on a thread of its own.
    void BeginStopSequence();
    void ResetAnswer();
    // Under the lock: a scale answer of this window alone; false when it is kept for the next question
    // because the current one closes.
    bool TakeScale(int value);
    // The answer's reaction and clock times, and the current question's answer code, at a click.
    void TakeAnswerTimes();
    void SendMarker(int code);
    int EngineInt(int id);
    void PutEngineInt(int id, int value);
    double ClockSeconds();

    CMxExHub* const app;
    CMxExLD& test_;
    std::mt19937 random_;
    std::mutex stopLock_;
    int pendingStop_ = 0;
    std::thread stopThread_;
    std::atomic<bool> stopRunning_{false};
    std::int64_t questionStart_ = -1; // ms; -1 unset
    std::uint64_t testStart_ = 0;
    std::int64_t pauseTick_ = -1;
    // The question file has a lock of its own, taken last: the child cores' windows read it (their test's
    // report names it) while they hold their own lock, and this window takes theirs under its own.
    std::mutex fileMutex_;
    std::wstring questionFile_;
    // Raised by every load: a question that closed while the list was reloaded is not taken off the new list.
    unsigned generation_ = 0;
    bool closing_ = false;
    // A click while the current question closes: {scale button, value or code}.
    std::optional<std::pair<bool, int>> deferredClick_;
    std::unique_ptr<CMxExLDWindow> view_;
};
