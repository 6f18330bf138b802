// The live neural-model client's model input: a ring of recent rows of 31 engine statistics, the column
// statistics over it and the named feature row whose content and order the pack's "ver" selects, then the
// post-processing of the pack's outputs. The trained models depend on the exact values and order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/CMxAIPack.h"

struct AiFeatureRow {
    static constexpr std::size_t kEntries = AiPackSettings::kRowEntries;

    std::array<double, kEntries> values{}; // feature values in row order; past count 0
    std::size_t count = 0;
    std::array<std::string, kEntries> names; // feature names; unnamed entries empty
    std::vector<double> outputs;             // the post-processed outputs of the evaluation
    double time = 0.0;                       // framework clock, seconds
    double videoTime = 0.0;
};

// A moving mean over the last n vectors of equal length.
class AiMovingMean {
public:
    // Adds values and returns the mean of the last n vectors added (fewer at the start). A length other
    // than the last one starts the sums again.
    std::vector<double> Add(const std::vector<double>& values, std::size_t n);
    void Clear();

private:
    std::deque<std::vector<double>> history_;
    std::vector<double> sums_;
};

class AiFeatures {
public:
    static constexpr std::size_t kColumns = 31;
    static constexpr std::size_t kRows = AiPackSettings::kRingRows;

    // An engine variable as a 4-byte real, and its tag.
    struct Reader {
        std::function<float(int id)> value;
        std::function<std::string(int id)> tag;
    };

    // The ring zeroed; the row counter, the averaging histories and the column scales left as they are.
    void ClearRing();
    // The video went back: ring, row counter and both averaging histories start again.
    void Restart();
    // The newest row from the engine: columns 0-15 always, 16-30 from "ver" 46 on.
    void SampleColumns(const AiPackSettings& settings, const Reader& read);
    // One more row counted (after 999999 on at 1000).
    void CountRow();
    std::uint64_t RowCounter() const { return rowCounter_; }

    // The feature row of the newest rows (count 0 before the first sampled row), with the feature averaging
    // ("navg", "navg_add") applied.
    AiFeatureRow BuildRow(const AiPackSettings& settings);
    // The pack's outputs on the row: zeros while the row counter is 2 or less and under "/aiTest" (aiTest).
    std::vector<double> ModelOutputs(const CMxAIPack& pack, const AiFeatureRow& row,
                                     const AiPackSettings& settings, bool aiTest) const;
    // Output averaging ("ravg"), then, unless a video file plays, the threshold mapping ("th1") and the
    // division ("div1").
    std::vector<double> PostProcess(std::vector<double> outputs, const AiPackSettings& settings,
                                    bool playingFile);

    // The threshold mapping of one output: th1 goes to 0.5, the result stays in [0, 1].
    static double MapThreshold(double y, double th1);
    // Pearson's r in 4-byte reals; 0 for 2 values or fewer or a flat series.
    static float PearsonCorrelation(const float* a, const float* b, std::size_t count);

private:
    struct Stats {
        double m = 0.0;
        double s = 0.0;
        double v = 0.0;
        double a = 0.0;
    };
    struct Scale {
        double divisor = 1.0;
        double addend = 0.0;
    };
    double Newest(std::size_t column, const AiPackSettings& settings) const;
    double AtAge(std::size_t column, std::size_t age, const AiPackSettings& settings) const;
    Stats ColumnStats(std::size_t column, const AiPackSettings& settings) const;
    float ColumnCorrelation(const AiPackSettings& settings) const;

    std::array<std::array<double, kColumns>, kRows> ring_{};
    std::uint64_t rowCounter_ = 0;
    bool sampled_ = false;
    std::array<std::string, kColumns> names_;
    std::array<Scale, kColumns> scales_{};
    AiMovingMean featureMean_;
    AiMovingMean outputMean_;
};
