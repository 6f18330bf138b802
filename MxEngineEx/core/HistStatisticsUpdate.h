// The statistics results the hub derives from the peak list of its time histogram (statistics histogram
// adapter 4) on every frame and after a reset: the levels at the start and the end of the filter depth, their
// difference and spread.
#pragma once

#include <deque>
#include <mutex>
#include <utility>

class CMxExApp;

class HistStatisticsUpdate {
public:
    explicit HistStatisticsUpdate(CMxExApp* hub) : app(hub) {}

    // True when results were written; without data the results are cleared once.
    bool Update();

private:
    void Write(int id, float value);

    CMxExApp* const app;
    std::mutex mutex_;
    // Set at first, so that an update without data clears the results once.
    bool written_ = true;
    // (time, level difference) of the peaks within the filter depth.
    std::deque<std::pair<double, float>> history_;
};
