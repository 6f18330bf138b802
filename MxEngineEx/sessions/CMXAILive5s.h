// The hub's live client of the neural model evaluator: every frame step samples the engine statistics into
// the feature ring, evaluates the selected configuration's pack on the feature row and collects the outputs
// in a window of a configured span; the running and window results go out as engine variables and result
// arrays, are announced by beeps and exported into the session database.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/sessions/AiExport.h"
#include "MxEngineEx/sessions/AiFeatures.h"
#include "MxEngineEx/sessions/AiWindow.h"
#include "MxEngineEx/sessions/CMxAIPack.h"

class CMxExHub;

class CMXAILive5s {
public:
    // Lists the configurations of the folder's "MxAI/" and selects the newest one; the AI log is written to
    // the folder too. The framework's is its module folder (a test gives one of its own).
    explicit CMXAILive5s(CMxExHub* hub, std::wstring folder = GetModuleFolder());
    // Saves the AI log and waits for the beeps still ringing.
    ~CMXAILive5s();
    CMXAILive5s(const CMXAILive5s&) = delete;
    CMXAILive5s& operator=(const CMXAILive5s&) = delete;

    struct Config {
        std::wstring name;
        long long count = 0; // outputs of its pack once loaded
    };

    // One live evaluation step on the newest engine data; a call while a step runs returns at once.
    void Evaluate();
    // Restarts the window; with the quality test also the hub's video quality test counts.
    void Reset(bool withQualityTest);
    // A window on the operator's request: the continuity check lets it run without the quality test's
    // verdict.
    void RequestMeasurement();
    // The window has taken more than one evaluation.
    bool IsCollecting() const { return evaluations.load() > 1; }
    // Writes the AI log to the module folder and drops it.
    void SaveLog();
    // The seconds the live model's window holds.
    double WindowSeconds() const;
    // Window entries over the engine's frame rate (0 when the rate is 0).
    double GetBufferedSeconds();

    // Every reader and writer of the configurations and value series takes it; it is held for a whole step.
    std::recursive_mutex& Lock() { return mutex_; }
    // With the lock held: -1 without a current configuration.
    int ConfigIndex() const { return current_; }
    std::wstring ConfigName(int index) const {
        return index >= 0 && index < static_cast<int>(configs_.size()) ? configs_[index].name
                                                                       : std::wstring();
    }
    const Config* CurrentConfig() const { return current_ >= 0 ? &configs_[current_] : nullptr; }
    bool HasConfigs() const { return !configs_.empty(); }
    // Element index of result number's value series; 0 past its end.
    float SeriesValue(int number, int index) const;
    // Replaces the configuration list (the first one becomes current); the pack is loaded again.
    void SetConfigs(std::vector<Config> configs);
    // With the lock held: the configuration of that name, compared without regard to case, or the default
    // one when none has it.
    void SelectConfigNamed(const std::wstring& name);
    // Selects a configuration, stores the choice ("Settings"/"AI") and restarts the window.
    std::wstring SelectConfig(int index);

    std::atomic<float> threshold{0.5f};
    std::atomic<float> rangeScale{1.0f};
    std::atomic<float> rangeOffset{0.0f};
    std::atomic<int> averaging{50}; // window length, tenths of a second
    std::atomic<int> mode20{0};     // setting "ai20mode"
    // Asks the next Evaluate for an evaluation at once; the continuity check clears it.
    std::atomic<bool> requested{false};
    // Evaluations with outputs since the last Reset (after 999999 on at 1000).
    std::atomic<int> evaluations{0};

private:
    bool IsActive();
    bool ShouldContinue();
    int WindowFrames(float* fps = nullptr);
    void LoadPack();
    void DropPack();
    void Step(bool reset);
    void PutResultArray(int id, const std::vector<double>& values);
    void PutResultValue(int id, float value);
    void StartBeep(std::uint32_t type, int count);
    void WriteAiData();
    int LiveMode();
    float Info(int id);

    CMxExHub* app;
    const std::wstring folder_;
    std::recursive_mutex mutex_;
    mutable std::recursive_mutex resultMutex_;
    std::atomic<int> reentry_{0};
    std::vector<Config> configs_;
    int current_ = -1;
    std::map<int, std::vector<float>> series_;

    std::unique_ptr<CMxAIPack> pack_;
    AiPackSettings settings_;
    std::wstring packInfo_;
    AiFeatures features_;
    AiWindow window_;
    std::size_t windowEntries_ = 50;
    double lastVideoTime_ = 1000.0;
    bool wasActive_ = false;
    bool settingsRead_ = false;
    AiLog log_;
    int logOption_ = -1; // whether the host gives "/ailog": -1 until asked

    std::mutex beepMutex_;
    struct Beep {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Beep> beeps_;
};
