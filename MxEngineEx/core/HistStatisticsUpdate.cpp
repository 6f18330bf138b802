// The statistics results of the time histogram's peaks.
#include "MxEngineEx/core/HistStatisticsUpdate.h"

#include <algorithm>
#include <list>

#include "MxEngineEx/core/CMxExApp.h"

namespace {

constexpr double kMinSpanSeconds = 10.0;
constexpr int kContourSources = 4;

} // namespace

void HistStatisticsUpdate::Write(int id, float value) {
    app->Var().PutVarFloat(id, value);
}

bool HistStatisticsUpdate::Update() {
    std::lock_guard guard(mutex_);
    CMxExEngine& engine = app->engine;
    CMxStatHist& adapter = app->stat.adapters[4];
    const double depth = engine.GetF1(MX_FILTER_DPT);
    // Four times the depth but at least 10 seconds: a depth of 2 gives 10, a depth of 5 gives 20.
    const double span = std::max(4 * depth, kMinSpanSeconds);
    if (adapter.IsStarted()) {
        if (adapter.GetMaxT() != span)
            adapter.SetMaxT(span);
        std::list<CMxStatHist::tagPE_LIST> lists;
        if (engine.GetI1(MX_MACRO_ENABLE) == 0 && engine.GetI1(MX_FILTER_CONTOUR) != kContourSources &&
            adapter.GetPE(lists, true) != 0) {
            // The peaks are the records of the lists in order: E, I, ratio and spread, then the time.
            std::deque<CMxStatHist::tagPE> peaks;
            for (const CMxStatHist::tagPE_LIST& list : lists)
                peaks.insert(peaks.end(), list.records.begin(), list.records.end());
            // Measured back from the last peak. With a depth of 4 and times 1, 3, 6 and 8, the
            // peaks at 1 and 3 go; one exactly 4 older would stay.
            while (peaks.back().t - peaks.front().t > depth)
                peaks.pop_front();
            const CMxStatHist::tagPE first = peaks.front();
            const CMxStatHist::tagPE last = peaks.back();
            // Added on every successful call, even if the last peak is the same as before. The new
            // entry has age 0, so the trimming below stops at it at the latest.
            history_.emplace_back(last.t, last.I - last.E);
            while (last.t - history_.front().first > depth)
                history_.pop_front();
            const auto [lo, hi] =
                std::minmax_element(history_.begin(), history_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
            Write(MX_VAR_STAT_RES_II1, first.I);
            Write(MX_VAR_STAT_RES_II2, last.I);
            Write(MX_VAR_STAT_RES_IE1, first.E);
            Write(MX_VAR_STAT_RES_IE2, last.E);
            Write(MX_VAR_STAT_RES_IP, last.I - last.E);
            Write(MX_VAR_STAT_RES_IPM, 0.0f);
            Write(MX_VAR_STAT_RES_P29, last.DP);
            Write(MX_VAR_STAT_RES_P30, last.HP);
            Write(MX_VAR_STAT_RES_SAT, (last.I - first.I - (last.E - first.E) + 1) * 0.5f);
            // The spread of the differences within the depth: 12, 15 and 11 give 4. A single entry
            // gives 0.
            Write(MX_VAR_STAT_RES_DP5, hi->second - lo->second);
            written_ = true;
            return true;
        }
    }
    // Without the flag every idle call would write the zeros again. The result is false here even
    // when zeros were written.
    if (written_) {
        for (const int id :
             {MX_VAR_STAT_RES_II1, MX_VAR_STAT_RES_II2, MX_VAR_STAT_RES_IE1, MX_VAR_STAT_RES_IE2,
              MX_VAR_STAT_RES_IP, MX_VAR_STAT_RES_IPM, MX_VAR_STAT_RES_P29, MX_VAR_STAT_RES_P30,
              MX_VAR_STAT_RES_SAT, MX_VAR_STAT_RES_DP5})
            Write(id, 0.0f);
        written_ = false;
    }
    return false;
}
