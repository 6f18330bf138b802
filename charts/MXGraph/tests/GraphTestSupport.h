// A graph window on the headless window system with a manual clock, for the graph library's tests.
#pragma once

#include <gtest/gtest.h>

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MXGraph/CMxGraphDX.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx::test {

class TestGraph : public CMxGraphBase {
public:
    using CMxGraphBase::Store;
};

class GraphWindow : public ::testing::Test {
protected:
    GraphWindow() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 800, 600}));
    }
    ~GraphWindow() override { StopWindowSystem(); }

    // The graph window made, shown under the host at rect, its store taking samples.
    void Show(const RECT& rect) {
        graph.CreateDX();
        graph.SetParent(&host);
        graph.Move(rect);
        graph.Show(SW_SHOW);
        graph.OnShow(1, 1);
    }
    // Lets the timers run for ms of the clock.
    void Run(std::uint64_t ms) {
        clock.clock.AdvanceMs(ms);
        ProcessPendingMessages();
    }
    CMxGraphDX& Store() { return *graph.Store(); }

    ManualClockScope clock;
    ProbeWindow host{"host"};
    TestGraph graph;
};

} // namespace mx::test
