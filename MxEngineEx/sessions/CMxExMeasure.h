// The hub's measurement, a new-variable listener.
// Placeholder: measurements come with the sessions subsystem; until then none runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "MxEngineEx/core/CNewVarEvent.h"

class CMxExApp;

class CMxExMeasure : public CNewVarEvent {
public:
    explicit CMxExMeasure(CMxExApp* hub) : app(hub) {}
    ~CMxExMeasure() override { StopListening(); }
    int GetCoreId() override;

    bool Stop(bool, bool) { return false; }
    // The measurement's period plus its added time, and the time it has run (microseconds).
    std::int64_t TotalMks() const { return 0; }
    std::int64_t GetElapsedMks() const { return 0; }
    // The relax mode's check on the main window's housekeeping tick; false when it did nothing.
    bool CheckRelax() { return false; }
    bool Finish() { return false; }
    void Reset() {}
    void ClearSeries(int) {}
    // The result XML and log XML of the last measurement; false when there is none.
    bool GetResultXML(bool, std::string& xml, std::string& log) {
        std::lock_guard lock(resultMutex_);
        if (!lastResult)
            return false;
        xml = lastResult->first;
        log = lastResult->second;
        return true;
    }
    // The state word: the start time (>= 0) or -4 while running, -3 completing, -2 completed, -1 idle.
    bool IsRunning() const {
        const std::int64_t state = stateWord.load();
        return state >= 0 || state == -4;
    }

    // A completed measurement's result XML and log XML, which GetResultXML hands out from then on.
    void SetResult(std::string xml, std::string log) {
        std::lock_guard lock(resultMutex_);
        lastResult.emplace(std::move(xml), std::move(log));
    }

    CMxExApp* const app;
    std::atomic<std::int64_t> stateWord{-1};
    std::atomic<int> completionCount{0};

private:
    std::mutex resultMutex_;
    std::optional<std::pair<std::string, std::string>> lastResult;
};
