// The views' state used from several threads at once: the network status link stopped again and again
// while result pictures and variables flow to a controller, the sonification's amplitudes pushed while its
// output thread mixes blocks, the histogram strip updated from two threads, and the graph window pushed
// while its settings change. The thread sanitizer build runs these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxEngineEx/views/CMXSoundOut.h"
#include "MxEngineEx/views/CMxHist.h"
#include "MxNetCtrl/tests/support/ChildProcess.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/sound/SoundOutput.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;

// Five rounds connect the link, let two threads call into it, and time DisconnectAll while both
// are still calling. A stop that waits on those callers shows up as a round of three seconds or
// more.
TEST(ViewThreads, TheLinkStopsInBoundedTimeWhilePicturesAndVariablesFlow) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const int localPort = nettest::FreePort();
    nettest::ChildProcess peer({"/usr/bin/python3", NETCTRL_PEER_SCRIPT, "--role", "controller", "--ext", "1",
                                "--port-c", std::to_string(localPort)});
    const std::optional<std::string> ready = peer.ReadLineStartingWith("ready");
    ASSERT_TRUE(ready.has_value());
    std::istringstream words(*ready);
    std::string word;
    int portA = 0;
    int portB = 0;
    // The peer reports one line holding the word "ready" and two port numbers. The word is read
    // first only to step over it.
    words >> word >> portA >> portB;

    CMxEngineEx21 facade(0, 0);
    CMxExApp& hub = *facade.Hub();
    MemoryReg reg;
    reg.Connect(&facade);
    reg.WriteProfileIntEx(L"0\\NetStatus", L"h00_portTCP", portA);
    reg.WriteProfileIntEx(L"0\\NetStatus", L"h00_portUDP", portB);
    reg.WriteProfileIntEx(L"0\\NetStatus", L"bEnabled", 1);
    hub.engine.PutI1(MX_MODE_RESULT, 1 | 2);
    hub.engine.PutI1(MX_VAR_NFRAME, 5);
    // Bits 0 and 1 match the mask 1 | 2 put into the result mode above, so both results switched
    // on have a 64 by 48 picture. Each slot is filled under its own mutex, because pixels, width
    // and height must change together.
    for (const int bit : {0, 1}) {
        CMxExImgResult::Slot& slot = hub.imgResult.SlotAt(bit);
        std::lock_guard lock(slot.mutex);
        slot.pixels.assign(64 * 48, 0x00808080);
        slot.width = 64;
        slot.height = 48;
    }
    CMXNetStatus& link = hub.netStatus;
    for (int round = 0; round < 5; ++round) {
        // From the second round on, the link has been through DisconnectAll, so it is reopened
        // before the port and the settings are given to it again.
        link.Reopen();
        link.localPortTcp.store(localPort);
        link.LoadSettings();
        link.ConnectLink(0);
        std::atomic<bool> feeding{true};
        std::vector<std::thread> feeders;
        for (int t = 0; t < 2; ++t)
            feeders.emplace_back([&, t] {
                while (feeding.load()) {
                    link.OnNewVar(t == 0 ? MX_VAR_NFRAME : MX_VAR_NFRAME_IN, 0);
                    link.OnNewVar(MX_VAR_STATE_VAR, 0);
                    link.Suspend(false);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        // With a pause of 1 ms a pass, each feeder gets through up to about 60 passes before the
        // stop begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const auto before = std::chrono::steady_clock::now();
        link.DisconnectAll();
        const auto took = std::chrono::steady_clock::now() - before;
        // The feeders are released only after the time is taken, so the whole of DisconnectAll
        // runs against them. They must be joined within the round, since they use its local flag
        // by reference.
        feeding.store(false);
        for (std::thread& feeder : feeders)
            feeder.join();
        EXPECT_LT(took, std::chrono::seconds(3)) << "round " << round;
    }
    reg.Connect(nullptr);
    peer.WriteLine("quit");
    peer.Finish();
}

TEST(ViewThreads, EveryBlockOfTheToneIsMadeFromOneWholeSetOfAmplitudes) {
    mx::SetSoundBackend(mx::SoundBackend::Silent);
    CMxEngineEx21 facade(0, 0);
    CMXSoundOut sound(facade.Hub());
    // Two histograms of one harmonic each: a block of either is a pure sine, a mix of both would not be.
    std::array<int, 256> first{};
    std::array<int, 256> second{};
    // Bins 0 to 3 feed the first harmonic and bins 4 to 7 the second. The counts differ, 50 and
    // 70, yet the checks below expect 100 for either, so an amplitude is relative to its own set.
    std::fill(first.begin(), first.begin() + 4, 50);
    std::fill(second.begin() + 4, second.begin() + 8, 70);
    // One set is pushed before the thread starts. The loop may then demand one of the two sets
    // from its first pass, with no starting state to allow for.
    ASSERT_TRUE(sound.PushSpectrum(first.data()));
    std::atomic<bool> pushing{true};
    std::thread pusher([&] {
        for (int n = 0; pushing.load(); ++n)
            sound.PushSpectrum(n % 2 == 0 ? second.data() : first.data());
    });
    for (int n = 0; n < 2000; ++n) {
        const CMXSoundOut::Amplitudes amplitudes = sound.CurrentAmplitudes();
        const bool firstSet = amplitudes[0] == 100 && amplitudes[1] == 0;
        const bool secondSet = amplitudes[0] == 0 && amplitudes[1] == 100;
        ASSERT_TRUE(firstSet || secondSet) << amplitudes[0] << " " << amplitudes[1];
        // Sample 55 of 220 lies at 90 degrees of the first harmonic, where the sine gives the full
        // 30000, and at 180 degrees of the second, where it gives 0. This holds only while every
        // block starts at phase zero.
        std::array<std::int16_t, 220> block{};
        std::int32_t size = 8192;
        ASSERT_TRUE(sound.FillBlock(block.data(), &size));
        // A quarter period in: the first harmonic's peak or the second's zero, nothing between.
        ASSERT_TRUE(block[55] == 30000 || block[55] == 0) << block[55];
    }
    pushing.store(false);
    pusher.join();
    sound.Stop();
}

// Histograms read from two threads at once.
class BusyHist : public CMxHist {
public:
    using CMxHist::CMxHist;

protected:
    // Every read gives 1 in all 256 bins and a scale of 1, and keeps no state. What the two
    // threads share is therefore the strip's own summing.
    int ReadHistogram(int, int* bins, float* scale) override {
        std::fill(bins, bins + 256, 1);
        *scale = 1.0f;
        return 1;
    }
};

TEST(ViewThreads, TheHistogramStripsWindowsAreSummedOneUpdateAtATime) {
    CMxEngineEx21 facade(0, 0);
    BusyHist strip(facade.Hub());
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own output buffers, so the strip is the one object both of them
            // write through.
            std::vector<unsigned> bins(256);
            float scale = 0;
            for (int n = 0; n < 300; ++n) {
                strip.OnHistUpdate(0, 150 + t % 2, bins.data(), &scale, 10000);
                // A sum holds at least one read of 1 a bin, and the scale stays exactly 1 because
                // each read reports 1. A smaller bin would mean that one thread cleared the sums
                // while the other was using them.
                ASSERT_GE(bins[0], 1u);
                ASSERT_EQ(scale, 1.0f);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

TEST(ViewThreads, TheGraphTakesPushesWhileItsSettingsChange) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
        // This inner block destroys the graph, the core and the host window before the window
        // system is stopped below it.
        mx::test::ProbeWindow host("host");
        ASSERT_TRUE(host.CreateTopLevel(L"host", {0, 0, 400, 300}));
        CMxEngineEx21 facade(0, 0);
        CMxExApp& hub = *facade.Hub();
        MemoryReg reg;
        reg.Connect(&facade);
        CMxGraph graph(&hub);
        graph.CreateDX();
        graph.SetParent(&host);
        graph.Show(mx::SW_SHOW);
        graph.AddGraph(MX_VAR_N0, 0);
        graph.Enable(MX_VAR_N0, true, 0);
        std::atomic<bool> pushing{true};
        std::thread pusher([&] {
            for (int n = 0; pushing.load(); ++n) {
                hub.engine.PutI1(MX_VAR_N0, n);
                graph.OnNewVar(MX_VAR_N0, 0);
            }
        });
        for (int n = 0; n < 200; ++n) {
            // The lower limit stays 0 while the upper one runs from 1 to 200, so the range is
            // never empty. The last argument alternates, so both of its settings meet the pushes.
            graph.SetMinMax(MX_VAR_N0, 0.0f, static_cast<float>(n + 1), n % 2 == 0);
            graph.SaveSettings(0);
            graph.LoadSettings(MX_VAR_N0);
        }
        pushing.store(false);
        // The thread uses the graph by reference, so it is joined before Destroy. The registry
        // stays connected until the graph is gone.
        pusher.join();
        graph.Destroy();
        reg.Connect(nullptr);
    }
    mx::StopWindowSystem();
}

} // namespace
