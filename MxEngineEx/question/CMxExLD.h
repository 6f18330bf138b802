// The question test of the hub.
// Placeholder: the question test comes with its own subsystem; until then no test runs, there is no question
// window and no question data (tests may say what it would hold), and a question file, the question window's
// commands, the switches and the auto-marker lists it is handed are only kept.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMxExHub;

// The state of a colour test that the main window's overlay picture shows.
struct CMxExColourTest {
    // The eight colours, in the byte order of the picture's pixels.
    std::array<std::array<std::uint8_t, 3>, 8> colours{};
    // The current row of marks: a colour whose mark is not negative has been answered.
    std::array<int, 8> marks{};
    // The first picture row of the colours, counted from 1.
    int startRow = 1;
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

// Question number -> value name ("pos1", "pos2", "dPos") -> value.
using QuestionPositionTable = std::map<int, std::map<std::string, double>>;

class CMxExLD {
public:
    explicit CMxExLD(CMxExHub* hub) : app(hub) {}

    // The question test's reaction to every variable event the hub handles.
    void OnInfoEvent(int) {}
    bool IsMarker(int) { return false; }
    void OnMarker(int) {}
    mx::HWND GetWindow() const { return nullptr; }
    // Makes the question window as a child of the framework main window.
    void CreateWindow(mx::HWND) {}
    // Ends a running test, forming and logging its global result.
    void EndTest() {}
    void BuildGlobalResult() {}
    // Ends the question test and writes its global result (the report, the ranking and the response table)
    // into the session; the verdict text.
    std::wstring FormatGlobalResult(bool, bool) { return {}; }
    // A question test runs; the question window holds one (asked under the window's lock).
    bool IsRunning() const { return false; }
    bool HasTest() const { return false; }
    // The question window reloads its question file; its buttons take the current language's texts.
    void LoadQuestions() {}
    void UpdateButtonTexts() {}
    // The question window's answer mode (1: "AUDIO", answers by voice).
    int AnswerMode() const { return 0; }
    // The question window takes a question file: it ends a running test, stores the path and reloads.
    void TakeQuestionFile(const std::wstring& path) {
        std::lock_guard lock(mutex_);
        questionFile_ = path;
    }
    // The hint of the overlay's tooltip.
    std::wstring HintText() const { return {}; }
    // The colour test of the current question file, when it is one.
    std::optional<CMxExColourTest> CurrentColourTest() const { return std::nullopt; }
    // A click on the colour test's picture (drawn in drawRect): true when it answered a colour.
    bool OnColourTestClick(unsigned, unsigned, const mx::RECT&, const mx::Image&) { return false; }
    // The end margin of a question's video (seconds) while the test holds its question data.
    std::optional<double> VideoEndMargin() const {
        std::lock_guard lock(mutex_);
        return videoEndMargin_;
    }
    int StepCounter() const {
        std::lock_guard lock(mutex_);
        return stepCounter_;
    }
    // A command of the question window (47001: next step).
    void OnWindowCommand(int id) {
        std::lock_guard lock(mutex_);
        commands_.push_back(id);
    }

    // What the question data would say, and the commands the question window was handed, for the framework's
    // tests.
    void SetQuestionDataForTesting(std::optional<double> videoEndMargin, int stepCounter) {
        std::lock_guard lock(mutex_);
        videoEndMargin_ = videoEndMargin;
        stepCounter_ = stepCounter;
    }
    std::vector<int> CommandsHanded() {
        std::lock_guard lock(mutex_);
        return std::move(commands_);
    }

    // What the measurement reads of the test: the current question (a default record while none runs), the
    // question file's path, the evaluations and the position table the test rebuilds from the samples.
    CMxExLDQuestion GetCurrentQuestion() const {
        std::lock_guard lock(mutex_);
        return currentQuestion_;
    }
    std::wstring QuestionFilePath() const {
        std::lock_guard lock(mutex_);
        return questionFile_;
    }
    std::vector<CMxExLDEvaluation> Evaluations() const {
        std::lock_guard lock(mutex_);
        return evaluations_;
    }
    void BuildQuestionPositions() {}
    QuestionPositionTable QuestionPositions() const {
        std::lock_guard lock(mutex_);
        return positions_;
    }
    // The per-question result blocks under the result document's "stat" (question -1: all of them).
    void WriteQuestionStat(int, pugi::xml_node) {}
    // The newest-first values and times of an interval question; lists of fewer than 50 values are ignored.
    void ApplyIntervalRange(const std::vector<float>& values, const std::vector<double>& times) {
        if (values.size() < 50)
            return;
        std::lock_guard lock(mutex_);
        intervalValues_ = values;
        intervalTimes_ = times;
    }

    // What the question test would hold, and the interval range it was handed, for the framework's tests.
    void SetCurrentQuestionForTesting(CMxExLDQuestion question) {
        std::lock_guard lock(mutex_);
        currentQuestion_ = std::move(question);
    }
    void SetEvaluationsForTesting(std::vector<CMxExLDEvaluation> evaluations) {
        std::lock_guard lock(mutex_);
        evaluations_ = std::move(evaluations);
    }
    void SetQuestionPositionsForTesting(QuestionPositionTable positions) {
        std::lock_guard lock(mutex_);
        positions_ = std::move(positions);
    }
    std::vector<float> IntervalValuesHanded() {
        std::lock_guard lock(mutex_);
        return intervalValues_;
    }
    std::vector<double> IntervalTimesHanded() {
        std::lock_guard lock(mutex_);
        return intervalTimes_;
    }

    // The question file it was handed last, for the framework's tests.
    std::wstring QuestionFileHanded() {
        std::lock_guard lock(mutex_);
        return questionFile_;
    }

    // The relevant-question (rq) or control-question auto-marker list as "%i:%i;" pairs.
    std::wstring AutoMarkers(bool rq) {
        std::lock_guard lock(mutex_);
        return rq ? autoMarkersRQ_ : autoMarkersCQ_;
    }
    void SetAutoMarkers(bool rq, std::wstring list) {
        std::lock_guard lock(mutex_);
        (rq ? autoMarkersRQ_ : autoMarkersCQ_) = std::move(list);
    }

    std::atomic<int> autoMarkersOn{0};
    std::atomic<int> smartMeasure{0}; // its sign is a mode, its size the setting
    std::atomic<int> mix{0};
    std::atomic<int> textSwitch{0};
    std::atomic<float> checkQuality{0};

private:
    CMxExHub* app;
    mutable std::mutex mutex_;
    std::wstring questionFile_;
    std::optional<double> videoEndMargin_;
    int stepCounter_ = 0;
    std::vector<int> commands_;
    std::wstring autoMarkersRQ_;
    std::wstring autoMarkersCQ_;
    CMxExLDQuestion currentQuestion_;
    std::vector<CMxExLDEvaluation> evaluations_;
    QuestionPositionTable positions_;
    std::vector<float> intervalValues_;
    std::vector<double> intervalTimes_;
};
