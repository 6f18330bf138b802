// The static histogram window's histograms from the engine, summed over their windows.
#include "MxEngineEx/views/CMxHist.h"

#include <algorithm>
#include <limits>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"

// Turns the chart's histogram ids into engine variables and fills the chart's buffers from the
// engine's statistics. An id goes through the name map built here; a windowless item is read
// straight into the caller's buffers, while a windowed one is collected as timed snapshots per
// engine variable and written out as a clamped sum with the mean scale. The snapshots are shared
// state under windowsLock_; the name map is read without a lock because it does not change after
// construction.
CMxHist::CMxHist(CMxExApp* hub) : app_(hub) {
    static constexpr std::pair<const char*, int> kNames[] = {
        {"histN1", MX_VAR_HIST_N_B0}, {"histN2", MX_VAR_HIST_F_B0},    {"histC1", MX_VAR_HIST_C_A0},
        {"histC2", MX_VAR_HIST_C_B0}, {"histF1", MX_VAR_STAT_RES_F1X}, {"histF2", MX_VAR_STAT_RES_A1X},
    };
    for (const auto& [name, variable] : kNames)
        names_[CMxExSymbols::Tag2Id(name, true)] = variable;
}

int CMxHist::EngineVariable(int id) const {
    const auto found = names_.find(id);
    return found != names_.end() ? found->second : id;
}

unsigned long CMxHist::GetWndColor(int id) {
    // The pointer is loaded once, so the null test and the call use the same value even if it
    // changes meanwhile.
    CMxEngineExNS::CMxEngineExBaseInterface* base = app_->base.load();
    return base != nullptr ? base->GetWndColor(id) : mx::GetWndColor(id);
}

void CMxHist::OnHistUpdate(int, int id, unsigned int* bins, float* scale, int window) {
    const int variable = EngineVariable(id);
    if (window == 0) {
        // Without a histogram the item keeps what it showed.
        ReadHistogram(variable, reinterpret_cast<int*>(bins), scale);
        return;
    }
    std::lock_guard lock(windowsLock_);
    Accumulator& accumulator = windows_[variable];
    Snapshot snapshot{mx::GetTickCount64(), {}, 0.0f};
    if (ReadHistogram(variable, snapshot.bins.data(), &snapshot.value) != 0) {
        accumulator.newest = snapshot.time;
        accumulator.snapshots.push_back(snapshot);
    }
    std::deque<Snapshot>& kept = accumulator.snapshots;
    // Nothing has been read yet for this variable, so bins and scale stay as the caller passed
    // them.
    if (kept.empty())
        return;
    // Age is measured from the last successful read, not from now, so a sum survives while the
    // engine has no histogram. With window 500 and times 1000, 1300 and 1600, the first goes (600
    // > 500) and the second stays (300). The newest snapshot is kept in any case, so the mean
    // below has a divisor of at least 1.
    while (kept.size() > 1 &&
           accumulator.newest - kept.front().time > static_cast<std::uint64_t>(std::max(window, 0)))
        kept.pop_front();
    // Sums in 64 bits: a long window of busy histograms passes what a bin holds.
    std::array<std::int64_t, 256> sums{};
    double values = 0;
    for (const Snapshot& held : kept) {
        for (std::size_t bin = 0; bin < sums.size(); ++bin)
            sums[bin] += held.bins[bin];
        values += held.value;
    }
    for (std::size_t bin = 0; bin < sums.size(); ++bin)
        bins[bin] = static_cast<unsigned int>(
            std::clamp<std::int64_t>(sums[bin], 0, std::numeric_limits<unsigned int>::max()));
    *scale = static_cast<float>(values / static_cast<double>(kept.size()));
}

int CMxHist::ReadHistogram(int variable, int* bins, float* scale) {
    return app_->engine.GetStatHist(variable, bins, scale, 0);
}

int CMxHist::GetMinStep(int group, int) {
    if (group != 2)
        return 0;
    const int frames = std::min(app_->engine.GetI1(MX_VAR_N0), app_->engine.GetI1(MX_VAR_NFRAME));
    // With 100 frames the step is 256 / 100 + 1 = 3. The range test comes first and also keeps a
    // zero frame count out of the division.
    return frames >= 1 && frames <= 127 ? 256 / frames + 1 : 0;
}
