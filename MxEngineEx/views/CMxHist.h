// The framework's static histogram window: the chart library's rows of 256-bin histograms as a live view of
// the engine's statistics histograms. Histogram ids are engine variables (or one of the names below for
// one); an item with a window shows the sum of the histograms of its last window milliseconds and their mean
// scale; the colours are the host's.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "charts/MxStaticHist/CMxStaticHist.h"

class CMxExApp;

class CMxHist : public CMxStaticHist {
public:
    explicit CMxHist(CMxExApp* hub);

    unsigned long GetWndColor(int id) override;
    void OnHistUpdate(int group, int id, unsigned int* bins, float* scale, int window) override;
    // Group 2 only: with n frames per histogram (1 to 127) gaps of up to 256 / n empty bins are bridged.
    int GetMinStep(int group, int id) override;

    // The engine variable a histogram id reads.
    int EngineVariable(int id) const;

protected:
    // The engine's statistics histogram of variable (256 bins and its scale); 0 when it has none.
    virtual int ReadHistogram(int variable, int* bins, float* scale);

private:
    struct Snapshot {
        std::uint64_t time; // ms of the tick count
        std::array<int, 256> bins;
        float value;
    };
    // The histograms of one engine variable read with a window, oldest first.
    struct Accumulator {
        std::uint64_t newest = 0;
        std::deque<Snapshot> snapshots;
    };

    CMxExApp* const app_;
    std::map<int, int> names_;
    std::mutex windowsLock_; // UpdateHists may come on any thread
    std::map<int, Accumulator> windows_;
};
