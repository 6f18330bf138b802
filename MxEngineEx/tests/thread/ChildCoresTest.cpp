// Child cores that go while their parent walks them: the frame events, the audio fan-out and the question
// answers visit every child, on threads other than the one a child goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"

namespace {

using CMxEngineExNS::CMxEngineEx21;

TEST(ChildCores, ChildrenComeAndGoWhileTheParentWalksThem) {
    CMxEngineEx21 parent(0, 0);
    CMxEngineEx21 staying(1, 0);
    staying.SetParent(&parent);
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    // The frame event copies the parent's clock into each child; the audio fan-out hands each child the
    // buffer.
    std::thread walker([&] {
        while (!done.load()) {
            parent.Hub()->OnNewVar(MX_VAR_NFRAME, 0);
            parent.Hub()->video.OnAudioFrame(0.0, nullptr, 0, nullptr);
            walks.fetch_add(1);
        }
    });
    for (int i = 0; i < 8; ++i) {
        const int before = walks.load();
        auto passing = std::make_unique<CMxEngineEx21>(2 + i, 0);
        passing->SetParent(&parent);
        while (walks.load() < before + 2)
            std::this_thread::yield();
        passing.reset();
    }
    done.store(true);
    walker.join();
    std::vector<CMxExApp*> left;
    parent.Hub()->ForEachChild([&](CMxExApp& child) { left.push_back(&child); });
    EXPECT_EQ(left, (std::vector<CMxExApp*>{staying.Hub()}));
}

TEST(ChildCores, AChildBeingVisitedGoesOnlyOnceTheVisitHasEnded) {
    CMxEngineEx21 parent(0, 0);
    auto child = std::make_unique<CMxEngineEx21>(1, 0);
    child->SetParent(&parent);

    std::mutex mutex;
    std::condition_variable changed;
    bool visiting = false;
    bool destroyed = false;
    bool destroyedDuringVisit = false;
    std::thread walker([&] {
        parent.Hub()->ForEachChild([&](CMxExApp& visited) {
            std::unique_lock lock(mutex);
            visiting = true;
            changed.notify_all();
            // The child's end has begun once it has left its parent.
            while (visited.Parent() != nullptr)
                changed.wait_for(lock, std::chrono::milliseconds(1));
            // It may not end while it is being visited; a destructor that did not wait would end meanwhile.
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return destroyed; });
            destroyedDuringVisit = destroyed;
            visited.timer.CopyFrom(parent.Hub()->timer);
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return visiting; });
    }
    child.reset();
    {
        std::lock_guard lock(mutex);
        destroyed = true;
    }
    changed.notify_all();
    walker.join();
    EXPECT_FALSE(destroyedDuringVisit);
}

} // namespace
