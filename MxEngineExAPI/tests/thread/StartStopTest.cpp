// Start and Stop of the flat interface a hundred times while the host's callbacks run and another thread of
// the host puts and reads variables: the engine thread, the instances' own threads and the host's meet only
// under their locks (the thread sanitizer build runs this), and no callback arrives after Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MxEngineExAPI/MxEngineExAPI.h"
#include "MxEngineExAPI/tests/support/FastClock.h"

namespace {

std::atomic<int> events{0};
std::atomic<bool> stopped{false};
std::atomic<int> late{0};

void OnNewVar(CMxEngineExAPIc* object, int id, int) {
    if (stopped.load())
        late.fetch_add(1);
    events.fetch_add(1);
    if (id == 102)
        MxAPI_GetVarI(object, 102, 0, 1); // a callback may read the instance
}

TEST(FlatStartStop, AHundredStartsAndStopsUnderCallbacksAndPuts) {
    FastClock clock;
    CMxEngineExAPIc* object = MxAPI_CreateObject();
    MxAPI_SetCallback_OnNewVar(object, &OnNewVar);
    std::atomic<bool> running{true};
    std::thread host([&] {
        for (int value = 0; running.load(); ++value) {
            MxAPI_PutVarI(object, value, 102, 0, 1);
            MxAPI_GetVarIt(object, L"MX_VAR_SIZE", 0, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 100; ++round) {
        stopped.store(false);
        ASSERT_EQ(MxAPI_Start(object), 0) << "round " << round;
        const int before = events.load();
        MxAPI_PutVarI(object, round, 102, 0, 1);
        while (events.load() == before)
            std::this_thread::yield();
        MxAPI_Stop(object);
        stopped.store(true);
    }
    running.store(false);
    host.join();
    MxAPI_DeleteObject(object);
    EXPECT_EQ(late.load(), 0) << "callbacks after Stop";
}

} // namespace
