// Captures from four event threads while the GUI thread draws, saves, clones and reads the results of the
// same statistics histogram object: every reader and writer takes the window's data lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "charts/MxStatHist/CWndHistView.h"
#include "charts/MxStatHist/tests/StatHistTestSupport.h"
#include "platform/draw/DrawContext.h"

namespace {

using namespace stathist_test;

using StatHistThreads = StatHistFixture;

TEST_F(StatHistThreads, CapturesFromFourThreadsMeetDrawingSavingAndCloning) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}, {30, 2}}, 25.0f);
    engine.Give(MX_VAR_HIST_F_A0, {{20, 1}}, 25.0f);
    engine.Give(MX_VAR_HIST_F6, {{5, 3}}, 25.0f);
    engine.spectra[MX_VAR_HIST_N_A0][7] = 1.5f;
    TestHost copy;
    StatHistBase(copy).scriptedEngine = &engine;
    copy.Create(parent.Handle(), 110, false, "copy");
    host.Start(true, true, 0.0, -1.0);

    std::atomic<bool> stop{false};
    std::vector<std::thread> events;
    const int ids[] = {MX_VAR_NFRAME, MX_VAR_NFRAME_IN, MX_VAR_HIST_FFT_READY, 10140};
    for (int thread = 0; thread < 4; ++thread) {
        events.emplace_back([&, thread] {
            for (int n = 0; !stop.load(); ++n) {
                host.SetTime(n * 0.04);
                const int id = ids[thread];
                host.OnNewVar(id, id == MX_VAR_HIST_FFT_READY ? MX_VAR_HIST_N_A0
                                  : id == 10140               ? -4 - n % 4
                                                              : 0);
                if (n % 50 == 0)
                    host.setQuestion(n);
            }
        });
    }
    mx::Image picture;
    ASSERT_TRUE(picture.Create(320, 200, 32));
    const mx::RECT all{0, 0, 320, 200};
    for (int round = 0; round < 6; ++round) {
        {
            mx::DrawContext dc(picture);
            H(host).view->Render(dc, &all);
            T(host).view->Render(dc, &all);
        }
        copy.Clone(host, round % 3 - 1, 0.0, 1.0);
        std::list<CMxStatHist::tagPE_LIST> lists;
        host.GetPE(lists, true);
        host.GetHistR(0, 0, nullptr);
        host.MakeBT(false);
        host.SetMaxT(round % 2 == 0 ? 0.0 : 2.0);
        host.SetTBest(1.0 + round, -1.0);
        if (round == 3) {
            host.Stop(0, false);
            host.Start(false, true, 0.0, -1.0);
        }
        Pump(50);
    }
    stop.store(true);
    for (std::thread& thread : events)
        thread.join();
    host.Stop(1, false);
    EXPECT_FALSE(H(host).blocks.empty());
    EXPECT_GE(engine.histCalls, 1);
}

} // namespace
