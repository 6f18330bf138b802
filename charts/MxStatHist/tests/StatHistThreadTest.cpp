// Captures from four event threads while the GUI thread draws, saves, clones and reads the results of the
// same statistics histogram object: every reader and writer takes the window's data lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// A host whose file output waits for a lock of its own, as a session's files do; the session raises events
// under that lock, and the framework's handlers pass them on to the object.
class SessionHost : public TestHost {
public:
    bool WriteFile(const wchar_t* key, const void* data, unsigned len, bool flag, bool close) override {
        std::lock_guard guard(session);
        return TestHost::WriteFile(key, data, len, flag, close);
    }
    void CloseFile(const wchar_t* key) override {
        std::lock_guard guard(session);
        TestHost::CloseFile(key);
    }

    std::recursive_mutex session;
};

// Ends the process when the test has not finished in time: a deadlock fails the run instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "the test did not finish within %lld s: a deadlock\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(StatHistThreads, StopsWriteTheirFilesWhileEventsComeUnderTheFileOutputsLock) {
    SessionHost session;
    StatHistBase(session).scriptedEngine = &engine;
    session.Create(parent.Handle(), 120, false, "session");
    // Snapshots age out, so that an event costs the same in every round.
    session.SetMaxT(1.0);
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}, {30, 2}}, 25.0f);
    engine.Give(MX_VAR_HIST_F_A0, {{20, 1}}, 25.0f);
    const Watchdog watchdog(std::chrono::seconds(120));

    std::atomic<bool> stop{false};
    std::thread events([&] {
        for (int n = 0; !stop.load(); ++n) {
            {
                std::lock_guard guard(session.session);
                session.SetTime(n * 0.04);
                session.OnNewVar(MX_VAR_NFRAME, 0);
                session.SetTBest(1.0 + n % 3, -1.0);
            }
            // Lets the stops take the lock between events (the lock is not fair).
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        session.Start(true, false, 0.0, -1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        session.Stop(0, false);
        session.SaveAsImage(0);
    }
    stop.store(true);
    events.join();

    EXPECT_EQ(H(session).blocks.size(), 1U) << "each start cleared the last round's block";
    const std::string xml = session.Text(L"HIST_H");
    EXPECT_EQ(xml.rfind("<?xml", 0), 0U);
    std::size_t files = 0;
    for (std::size_t at = xml.find("</hist>"); at != std::string::npos; at = xml.find("</hist>", at + 1))
        ++files;
    EXPECT_EQ(files, static_cast<std::size_t>(kRounds)) << "one whole file per stop";
    std::lock_guard guard(session.mutex);
    EXPECT_EQ(session.files[L"HIST_IMG_H"].endedByWrite, 2 * kRounds)
        << "a picture at the stop and on request";
}

} // namespace
