// What a measurement collects: one sample per processed frame, one series entry per statistics event, and the
// per-variable series the statistics are computed from.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/MeasureRing.h"

// Engine variable ids 0-487.
inline constexpr int kMeasureVariableCount = 488;
inline constexpr int kPulseBins = 256;

struct MeasureSample {
    double time = 0;      // hub seconds at the step
    double videoTime = 0; // the video time at the step
    // One value per engine variable id; empty in a default sample.
    std::vector<float> values;
    double sampleTime = 0; // hub seconds, read a second time
    int question = 0;      // the current question's number, -1 when there is none
    double questionStart = -100.0;
    std::wstring questionFlags;
    // The engine's two pulse series (kPulseBins values each, empty in a default sample).
    std::vector<float> pulseA;
    std::vector<float> pulseB;
};

// A question counts as started once its answer start, rounded to whole seconds, is no longer -1: the sample
// rows, the statistics-block rows and the per-question references all decide by this one rule.
inline bool QuestionStarted(const MeasureSample& sample) {
    return sample.question != -1 && std::round(sample.questionStart) != -1.0;
}

// One statistics value of a series: when it came and what it was.
struct tagVTV {
    std::int64_t elapsed = 0;    // microseconds since the start, or -4 in background mode
    std::int64_t background = 0; // microseconds since the background run began
    float value = 0;
};

// The time that orders the entries: the elapsed time, or the background time for background entries.
inline std::int64_t EntryTime(const tagVTV& entry) {
    return entry.elapsed == -4 ? entry.background : entry.elapsed;
}

struct tagSERIES;
using SeriesSet = std::map<int, tagSERIES>;

struct tagSERIES {
    float M = 0;
    float median = 0;
    float S = 0;
    float SM = 0; // S / M, 0 when M is 0
    float BMIN = 0;
    float CMIN = 0;
    float BMAX = 0;
    float CMAX = 0;
    float first = 0;
    float last = 0;
    float shownM = 0; // the value answered as the mean: the median once computed
    mxex::mmx_ring<tagVTV> entries;
    bool computed = false;
    int id = 0;
    int kind = -1; // 0 whole, 1 first half, 2 second half; -1 before the first computation
    const SeriesSet* set = nullptr;
};
