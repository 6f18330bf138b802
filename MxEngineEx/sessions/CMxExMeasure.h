// The hub's measurement, a new-variable listener.
// Placeholder: measurements come with the sessions subsystem; until then none runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "MxEngineEx/include/CNewVarEvent.h"

class CMxExHub;

class CMxExMeasure : public CNewVarEvent {
public:
    explicit CMxExMeasure(CMxExHub* hub) : app(hub) {}
    ~CMxExMeasure() override { StopListening(); }
    int GetCoreId() override;

    // A result record of an engine variable: its band and critical limits and its figures.
    struct ResultRecord {
        float mean = 0;
        float deviation = 0;
        float divisor = 0;
        float bmin = 0;
        float cmin = 0;
        float bmax = 0;
        float cmax = 0;
        bool limitsValid = false;
    };
    // Placeholder: result records and the current values come with the measurement; until then there are
    // none, and the values read 0.
    std::optional<ResultRecord> Result(int) const { return std::nullopt; }
    float CurrentValue(int) const { return 0; }
    // A measurement figure of framework variable number for engine variable index (10006 to 10016, 10126).
    // Placeholder: progress and results come with the measurement; until then only the settings read back.
    float GetValue(int number, int) const {
        switch (number) {
        case 10006:
            return stateWord.load() == -2 ? 1.0f : 0.0f;
        case 10007:
            return static_cast<float>(periodMks.load() / 1e6);
        case 10016:
            return static_cast<float>(openFlag.load());
        case 10126:
            return static_cast<float>(fastFlag.load());
        default:
            return 0;
        }
    }

    // The page-only switch of the whole measurement's reference record: while it is set, sessions take only
    // the result page.
    // Placeholder: the reference record comes with the measurement; until then the switch is never set.
    bool HtmlOnly() const { return false; }

    // Placeholder: the measurement's settings (group "Measure") are read and written with the measurement.
    void LoadSettings() {}
    void SaveSettings() {}

    // Placeholder: the measurement's end comes with the measurement; until then its calls are only counted,
    // for the framework's tests.
    bool Stop(bool, bool) {
        stopsAsked.fetch_add(1);
        return false;
    }
    std::atomic<int> stopsAsked{0};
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

    CMxExHub* const app;
    std::atomic<std::int64_t> stateWord{-1};
    std::atomic<int> completionCount{0};
    // The full length of a measurement is the period and its extension, in microseconds.
    std::atomic<std::int64_t> periodMks{60000000};
    std::atomic<std::int64_t> periodExtensionMks{0};
    std::atomic<int> openFlag{0};
    std::atomic<int> fastFlag{0};

private:
    std::mutex resultMutex_;
    std::optional<std::pair<std::string, std::string>> lastResult;
};
