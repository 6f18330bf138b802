// Results of the hub's statistics histogram objects as a test wants them: the objects' windows made under a
// host window of the headless window system, and result lists put into them through the chart library's
// implementation, as the library's own tests do.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "MxEngineEx/core/CMxExApp.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace charttest {

class ChartWindows {
public:
    // The windows of adapters 0-4 under a host window (the window system is started when it runs not yet).
    explicit ChartWindows(CMxExApp& hub) {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host_.CreateTopLevel(L"charts", {0, 0, 320, 240}));
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(hub.stat.adapters[k].Create(host_.Handle(), 100 + 10 * k, true, "test"));
    }
    ~ChartWindows() { mx::StopWindowSystem(); }
    ChartWindows(const ChartWindows&) = delete;
    ChartWindows& operator=(const ChartWindows&) = delete;

private:
    mx::test::ProbeWindow host_{"charts"};
};

// The H window's results: one block of these items.
inline void SetHistogramItems(CMxStatHist& object, HistBlock items) {
    CWndHistFrame& frame = *StatHistBase(object).h;
    std::lock_guard guard(frame.dataLock);
    frame.results = {std::move(items)};
}

// The T window's results, whose items become the statistics-block records: E = xMax / 255, I = (mFPS - 5 S)
// / mFPS, t = t0, and tSys and nq as given.
inline void SetBlockItems(CMxStatHist& object, HistBlock items) {
    CWndHistFrame& frame = *StatHistBase(object).t;
    std::lock_guard guard(frame.dataLock);
    frame.results = {std::move(items)};
}

// An item of the T window for the record (E = xMax / 255, I = 1 - S / 2 at 10 frames/s).
inline tagHIST_ITEM BlockItem(double time, int xMax, float spread, int question) {
    tagHIST_ITEM item;
    item.t0 = time;
    item.tSys = time - 9.0;
    item.xMax = xMax;
    item.S = spread;
    item.M = 1.0f;
    item.cFPS = item.mFPS = 10.0f;
    item.nq = question;
    item.cMarker = -1;
    return item;
}

} // namespace charttest
