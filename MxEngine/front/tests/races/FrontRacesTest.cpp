// The host switching the 8-bit image callback while frames run: every call must pair a callback with the
// context it was registered with. The ThreadSanitizer build runs this; the pairing holds in every build.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MxEngine/front/tests/support/EngineFront.h"

namespace {

struct Tagged {
    int tag;
    std::atomic<int>* calls;
    std::atomic<int>* mismatches;
};

template <int Tag> void Check(void* context, const unsigned char*, int, int, double) {
    auto* t = static_cast<Tagged*>(context);
    t->calls->fetch_add(1);
    if (t->tag != Tag)
        t->mismatches->fetch_add(1);
}

TEST(FrontRaces, EveryImg8CallGetsTheContextRegisteredWithItsCallback) {
    EngineFront front;
    front.Start();
    front.PutI1(MX_VAR_THREADS_MAX, 2);
    front.PutI1(MX_FILTER_FPSDIV_RQST, 1);
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
    Tagged first{1, &calls, &mismatches};
    Tagged second{2, &calls, &mismatches};
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    const std::vector<unsigned char> frame(kWidth * kHeight * 3, 90);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < 400; ++i)
            front.AddImage(const_cast<unsigned char*>(frame.data()), kWidth, kHeight, 24, 0.04 * (i + 1));
        done.store(true);
    });
    for (int i = 0; !done.load(); ++i) {
        if (i % 2 == 0)
            front.SetCallbackOnImg8(&Check<1>, &first);
        else
            front.SetCallbackOnImg8(&Check<2>, &second);
    }
    frames.join();
    front.SetCallbackOnImg8(nullptr, nullptr);
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

// Hosts that make and destroy their fronts on threads of their own: each front gets an engine from the one
// loaded build, and the build stays loaded while any front holds an engine of it.
TEST(FrontRaces, FrontsMadeAndDestroyedOnSeveralThreadsAtOnceEachGetAnEngine) {
    std::atomic<int> withoutEngine{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                EngineFront front(1, 0);
                if (front.Engine() == nullptr)
                    withoutEngine.fetch_add(1);
            }
        });
    {
        // One front lives through all of it, as a first core does beside hosts that come and go.
        EngineFront lasting(1, 0);
        ASSERT_NE(lasting.Engine(), nullptr);
        for (std::thread& host : hosts)
            host.join();
        lasting.PutI1(MX_FILTER_FPSDIV_RQST, 3);
        EXPECT_EQ(lasting.GetI1(MX_FILTER_FPSDIV_RQST), 3) << "its engine still answers";
    }
    EXPECT_EQ(withoutEngine.load(), 0);
}

} // namespace
