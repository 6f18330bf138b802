// Pushes from four threads while the GUI thread draws frames and changes the graphs: the store's one lock
// guards the samples, the time axis and the drawing state alike.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "charts/MXGraph/tests/GraphTestSupport.h"

namespace mx {
namespace {

using test::GraphWindow;

TEST_F(GraphWindow, PushesFromFourThreadsMeetFramesResetsAndNewGraphs) {
    Show({0, 0, 300, 120});
    for (int id = 1; id <= 4; ++id) {
        graph.AddGraph(id, id);
        graph.Enable(id, true, 0);
        graph.Enable(id, true, 1);
        graph.SetDiffMode(id, id % 2 == 0);
    }
    graph.SetPeriod(2.0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> pushers;
    for (int thread = 0; thread < 4; ++thread) {
        pushers.emplace_back([&, thread] {
            for (int n = 0; !stop.load(); ++n) {
                const unsigned long long micros = static_cast<unsigned long long>(n) * 20000;
                graph.PushVar(thread + 1, micros, static_cast<float>(n % 17), n % 2);
                if (n % 25 == 0)
                    graph.PushMarker(-4, micros);
            }
        });
    }
    for (int round = 0; round < 30; ++round) {
        Run(40);
        if (round % 10 == 5)
            graph.Reset(0.0);
        if (round % 10 == 7)
            graph.AddGraph(5, 0);
        graph.SetPeriod(round % 2 == 0 ? 2.0 : 3.0);
        graph.SetMinMax(1, 0.0f, 10.0f, round % 3 == 0);
    }
    stop.store(true);
    for (std::thread& thread : pushers)
        thread.join();
    EXPECT_GT(graph.GetCount(true), 0);
}

} // namespace
} // namespace mx
