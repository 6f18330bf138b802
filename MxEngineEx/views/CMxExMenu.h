// The hub's command dispatcher behind OnMenu and GetMenuState.
// Placeholder: the commands come with the framework's views; until then only the measurement toggle is
// carried out, and the commands it is handed are kept.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxExHub.h"

class CMxExMenu {
public:
    explicit CMxExMenu(CMxExHub* hub) : app(hub) {}
    static constexpr int ID_ACTION_MEASUREMENT = 44364;

    bool OnMenu(int command) {
        {
            std::lock_guard lock(mutex_);
            handed_.push_back(command);
        }
        if (command != ID_ACTION_MEASUREMENT)
            return false;
        ToggleMeasurement();
        return true;
    }
    // ID_ACTION_MEASUREMENT: aborts a running measurement, else starts one for the current database item when
    // the database accepts its id.
    void ToggleMeasurement();
    bool GetMenuState(int, int&, int&, wchar_t*) { return false; }
    // The reset after the double-click interval, and the statistics histogram cycle.
    void ResetTimer(bool) {}
    void ResetHist() {}
    // A recording into a new session when none runs, else the end of the running one.
    void ToggleRecording() {
        if (app->IsRecordingVideo())
            app->StopRecordingVideo();
        else
            app->StartRecordingVideo();
    }
    // Placeholder: the video's restart comes with the framework's views; until then its calls are only kept.
    void RestartVideo(bool clear) { Keep(clear ? L"RestartVideo 1" : L"RestartVideo 0"); }

    // The commands handed to OnMenu, for the framework's tests.
    std::vector<int> CommandsHanded() {
        std::lock_guard lock(mutex_);
        return handed_;
    }

    // The calls of the placeholders above, for the framework's tests.
    std::vector<std::wstring> CallsKept() {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    void Keep(const wchar_t* call) {
        std::lock_guard lock(mutex_);
        kept_.emplace_back(call);
    }

    CMxExHub* app;
    std::mutex mutex_;
    std::vector<int> handed_;
    std::vector<std::wstring> kept_;
};
