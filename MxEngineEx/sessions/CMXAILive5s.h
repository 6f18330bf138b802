// The hub's live client of the neural model evaluator.
// Placeholder: the live evaluation comes with the sessions subsystem; until then it evaluates nothing, has no
// configurations and keeps its settings.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CMxExHub;

class CMXAILive5s {
public:
    explicit CMXAILive5s(CMxExHub* hub) : app(hub) {}

    struct Config {
        std::wstring name;
        long long count = 0;
    };

    // One live evaluation step on the newest engine data.
    void Evaluate() {}
    // Clears the client's windows; with full also the hub's video quality test counts.
    void Reset(bool) {}
    void SaveLog() {}
    // The seconds the live model's window holds.
    double WindowSeconds() const { return 0.0; }

    // Every reader and writer of the configurations and value series takes it.
    std::mutex& Lock() { return mutex_; }
    // With the lock held: -1 without a current configuration.
    int ConfigIndex() const { return current_; }
    std::wstring ConfigName(int index) const {
        return index >= 0 && index < static_cast<int>(configs_.size()) ? configs_[index].name
                                                                       : std::wstring();
    }
    const Config* CurrentConfig() const { return current_ >= 0 ? &configs_[current_] : nullptr; }
    bool HasConfigs() const { return !configs_.empty(); }
    // Element index of result number's value series; 0 past its end.
    float SeriesValue(int number, int index) const {
        const auto found = series_.find(number);
        return found != series_.end() && index < static_cast<int>(found->second.size()) ? found->second[index]
                                                                                        : 0.0f;
    }
    // Placeholder: the configurations are read from the model folder once the live evaluation exists; until
    // then they are what this is given. The first one is the default.
    void SetConfigs(std::vector<Config> configs) {
        std::lock_guard lock(mutex_);
        configs_ = std::move(configs);
        current_ = configs_.empty() ? -1 : 0;
    }
    // With the lock held: the configuration of that name, compared without regard to case, or the default
    // one when none has it.
    void SelectConfigNamed(const std::wstring& name);
    // Placeholder: selecting also stores the choice and resets the client once configurations are read.
    std::wstring SelectConfig(int index) {
        std::lock_guard lock(mutex_);
        if (index >= 0 && index < static_cast<int>(configs_.size()))
            current_ = index;
        return ConfigName(index);
    }

    std::atomic<float> threshold{0.5f};
    std::atomic<float> rangeScale{1.0f};
    std::atomic<float> rangeOffset{0.0f};
    std::atomic<int> averaging{200}; // tenths
    std::atomic<int> mode20{0};      // setting "ai20mode"
    // Asks the next Evaluate for an evaluation at once; Evaluate clears it.
    std::atomic<bool> requested{false};
    // Evaluations since the last Reset (wrapping at 1000000).
    std::atomic<int> evaluations{0};

private:
    CMxExHub* app;
    std::mutex mutex_;
    std::vector<Config> configs_;
    int current_ = -1;
    std::map<int, std::vector<float>> series_;
};
