// The setting of the framework main window's tests: the headless window system on a manual clock, a host
// window, and Start run while time passes through its synchronisation pauses. The process's settings and
// locks are its own (a wait for another process's lock would not end on a manual clock).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/tests/support/OwnFolders.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

class HeadlessCore : public ::testing::Test {
protected:
    HeadlessCore() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    }
    ~HeadlessCore() override { mx::StopWindowSystem(); }

    // Start pauses on the clock between its engine synchronisations.
    mx::HWND Start(CMxEngineExNS::CMxEngineEx21& facade) {
        const std::uint64_t before = mx::GetTickCount64();
        mx::HWND window = nullptr;
        WhileTheClockMoves([&] { window = facade.Start(host.Handle()); });
        startDuration = mx::GetTickCount64() - before;
        return window;
    }
    // Stop, once the engine has taken frames, waits on the clock for its workers to wind down.
    void Stop(CMxEngineExNS::CMxEngineEx21& facade) {
        WhileTheClockMoves([&] { facade.Stop(); });
    }
    // Runs work on this thread; the clock moves a millisecond at a time whenever this thread sleeps.
    void WhileTheClockMoves(const std::function<void()>& work) {
        const std::string state = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            while (!done.load()) {
                std::ifstream stat(state);
                const std::string line((std::istreambuf_iterator<char>(stat)),
                                       std::istreambuf_iterator<char>());
                const std::size_t name = line.rfind(')');
                // Read after the state: a thread that sleeps because the work is done (in join) has set it.
                if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S' &&
                    !done.load())
                    clock.clock.AdvanceMs(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        work();
        done.store(true);
        ticker.join();
    }

    // Waits until the main window's picture loader is idle. The question window's first load (500 ms after
    // the window is made) runs it, and the clock moves on by itself while this thread waits for it.
    static void WaitForThePictureLoader(CMxExApp& hub) {
        for (bool loading = true; loading; std::this_thread::yield())
            hub.WithFrame([&loading](CMxExFrame& frame) { loading = frame.overlay.IsLoading(); });
    }
    // Lets time pass and carries out what became due.
    void Advance(std::uint64_t ms) {
        for (std::uint64_t step = 0; step < ms; step += 10) {
            clock.clock.AdvanceMs(10);
            mx::ProcessPendingMessages();
        }
    }

    OwnFolders ownFolders;
    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host{"host"};
    // How far the clock moved during the last Start.
    std::uint64_t startDuration = 0;
};
