// The measurement and the test picture from several threads at once: frame and statistics events on the
// event dispatcher's workers while the GUI side starts, stops and aborts runs and a host asks for the
// documents; the test picture rendering while the hub stops. The thread sanitizer build runs these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/ChartResults.h"
#include "MxEngineEx/tests/support/SessionHub.h"

namespace {

constexpr int kRounds = 40;

} // namespace

TEST(MeasurementThreads, EventsOnDispatcherWorkersWhileRunsStartStopAndDocumentsAreBuilt) {
    sessiontest::SessionHub s;
    CMxExApp& hub = s.hub;
    CMxExMeasure& measure = hub.measure;
    hub.engine.PutI1(MX_VAR_NFRAME, 100);
    hub.video.lastVideoTime.store(1.0);
    mx::Image picture;
    ASSERT_TRUE(picture.Create(16, 12, 24));
    hub.video.StoreCurrentPicture(picture);
    s.facade.PutVar(MX_INFO_SAVE_PHOTO, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    charttest::ChartWindows charts(hub);
    HistBlock items;
    for (int i = 0; i < 6; ++i)
        items.push_back(charttest::BlockItem(1.0 + i, 50, 0.2f, i / 3));
    charttest::SetBlockItems(hub.stat.adapters[0], items);

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Frames and pulse series through the dispatcher, whose workers deliver the per-frame events.
    threads.emplace_back([&] {
        while (!done.load()) {
            CNewVarEvent::Dispatch(&hub, MX_VAR_NFRAME, 0, 0);
            CNewVarEvent::Dispatch(&hub, MX_VAR_NFRAME_OUTF, 0, 0);
        }
    });
    // Statistics events.
    threads.emplace_back([&] {
        for (int k = 0; !done.load(); ++k) {
            for (int id : {198, 200, 243, 295, 297, 300, 320})
                measure.OnNewVar(id, 0);
            if (k % 50 == 0)
                measure.OnNewVar(MX_VAR_RESET, 0);
        }
    });
    // A host asks for the documents and the values.
    threads.emplace_back([&] {
        while (!done.load()) {
            std::string result;
            std::string log;
            EXPECT_TRUE(measure.GetResultXML(true, result, log));
            mx::DWORD colour = 0;
            measure.GetValue(MX_INFO_M_M, 198, 1);
            measure.GetColor(MX_INFO_M_M, 198, colour);
            measure.FindNearestSample(1.5);
        }
    });
    // The GUI side.
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_TRUE(measure.Start(true, round % 3 == 0 ? 0.0 : 60.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        switch (round % 4) {
        case 0:
            measure.Stop(true, false);
            break;
        case 1:
            measure.Finish();
            break;
        case 2:
            measure.Stop(true, true);
            break;
        default:
            EXPECT_TRUE(measure.Start(false, 0)) << "background mode takes over";
            measure.Complete(true);
            measure.Stop(true, false);
            break;
        }
        measure.CheckRelax();
    }
    done.store(true);
    for (std::thread& thread : threads)
        thread.join();
    measure.Finish();
    EXPECT_FALSE(measure.IsStarted());
}

TEST(MeasurementThreads, RenderingEndsWhenTheHubStopsAndStartsAgainAfterIt) {
    sessiontest::SessionHub s;
    CMxExTestImage& image = s.hub.video.testImage;
    image.parameters.PutValue(MX_INFO_TEST_MODE, mx::Variant::Int(mx::VT_I4, 1));
    ASSERT_TRUE(image.Resize(320, 240));
    std::atomic<bool> done{false};
    // The capture thread copies the newest picture over its frames meanwhile.
    std::thread capture([&] {
        std::vector<std::uint8_t> frame(320 * 240 * 3);
        while (!done.load())
            image.CopyOnto(frame.data(), 320, 240, 24);
    });
    auto rendering = std::async(std::launch::async, [&] {
        for (int k = 0; k < 200 && !s.hub.stopping.load(); ++k)
            image.Render();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.hub.stopping.store(true);
    EXPECT_EQ(rendering.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "no hang at the stop";
    rendering.get();
    const std::uint64_t before = image.ImageCount();
    s.hub.stopping.store(false);
    image.Render();
    EXPECT_EQ(image.ImageCount(), before + 1) << "the workers start again";
    done.store(true);
    capture.join();
}
