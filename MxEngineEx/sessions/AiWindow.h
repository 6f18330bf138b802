// The live client's window of evaluations: the entries of a configured span (5 s by default), the running
// result while it fills, the window result when it is full, and the moving result of realtime mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MxEngineEx/sessions/AiFeatures.h"

// One evaluation in the window.
struct AiSample {
    double time = 0.0; // framework clock, seconds
    double videoTime = 0.0;
    double quality = 0.0; // the video quality test's value
    double rateIn = 0.0;
    double rateOut = 0.0;
    double memory = 0.0;
    std::vector<double> outputs;
    std::int64_t framesIn = 0;
    std::int64_t frames = 0;
    AiFeatureRow row;
};

// The entries a window of tenths (1 standing for 50) at the frame rate fpsMaxR (0 counting as 10) holds: at
// least one, so that a short window at a low rate still has a place to fill. fps receives the rate used.
int AiWindowFrames(int tenths, float fpsMaxR, float* fps = nullptr);
// The seconds entries span at fpsMaxR (0 counting as 10).
double AiBufferedSeconds(std::size_t entries, float fpsMaxR);
// The outputs taken together: empty 0, one entry itself; else by mode bit 8 the median, bit 2 the mean,
// otherwise the maximum.
double AiAggregate(const std::vector<double>& outputs, int mode);

class AiWindow {
public:
    // What a step publishes.
    struct Step {
        bool running = false; // the running result while the window fills
        std::vector<double> runningOutputs;
        double runningResult = 0.0;
        bool complete = false; // the window result: this step filled the window
        std::vector<double> windowOutputs;
        double windowResult = 0.0;
        bool realtime = false; // the moving result of realtime mode
        double realtimeResult = 0.0;
        double filledSeconds = 0.0;
    };

    // The window restarts with entries places (kept entries stay, new ones are empty).
    void Restart(std::size_t entries);
    // One evaluation with outputs into the window; windowResultSoFar is the published window result (below 0
    // while none is published).
    Step Add(AiSample sample, const AiPackSettings& settings, int aggregateMode, double windowResultSoFar,
             float fpsMaxR);
    // Evaluations added since the last restart (after 999999 on at 1000).
    std::uint64_t Counter() const { return counter_; }
    const std::vector<AiSample>& Entries() const { return entries_; }
    // The mean outputs of the first n entries, as long as the longest of them.
    std::vector<double> AverageOutputs(std::size_t n) const;

private:
    std::vector<AiSample> entries_ = std::vector<AiSample>(50);
    std::uint64_t counter_ = 0;
    std::vector<double> realtimeRing_;
    std::uint64_t realtimeIndex_ = 0;
};
