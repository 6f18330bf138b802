// Updates of the static histograms from another thread while the GUI thread paints them: the bins are handed
// over under the set's lock, so a paint never reads a histogram half written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "charts/MxStaticHist/CMxStaticHist.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

// Gives every fill new values: the base grows by one with each callback, and the bins spread over
// the 50 values from it. Scales run from 1 to 3 by id, so curves of one group differ in width, and
// the group number serves as the bridging step.
class Filling : public CMxStaticHist {
public:
    void OnHistUpdate(int group, int id, unsigned int* bins, float* scale, int) override {
        const unsigned base = static_cast<unsigned>(++round_);
        for (int i = 0; i < 256; ++i)
            bins[i] = base + static_cast<unsigned>((i * group + id) % 50);
        *scale = 1.0f + static_cast<float>(id % 3);
    }
    int GetMinStep(int group, int) override { return group; }

private:
    std::atomic<int> round_{0};
};

TEST(StaticHistThreads, UpdatesFromAnotherThreadMeetPaintsAndAdds) {
    mx::test::ManualClockScope clock;
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
        // The inner block destroys the windows before the window system stops.
        mx::test::ProbeWindow host;
        ASSERT_TRUE(host.CreateTopLevel(L"host", {0, 0, 400, 300}));
        Filling hist;
        ASSERT_TRUE(hist.Create(&host, {0, 0, 256, 120}, mx::WS_CHILD | mx::WS_VISIBLE));
        hist.AddHist(1, 1, 1, 0);
        mx::RGBQUAD palette[256] = {};
        hist.SetPal(palette);
        std::atomic<bool> stop{false};
        std::thread updater([&] {
            for (int n = 0; !stop.load(); ++n) {
                hist.UpdateHists();
                // Ids 10 to 29 over groups 1 to 3 are all new, so these adds change the item list
                // while the other thread paints.
                if (n < 20)
                    hist.AddHist(1 + n % 3, 10 + n, 1, n);
            }
        });
        for (int round = 0; round < 40; ++round) {
            // One step matches the repaint period, so each round can bring a tick.
            clock.clock.AdvanceMs(40);
            mx::ProcessPendingMessages();
        }
        stop.store(true);
        // The thread uses hist and stop by reference, so it must end before they do.
        updater.join();
        EXPECT_FALSE(hist.Picture().IsNull());
    }
    mx::StopWindowSystem();
}

} // namespace
