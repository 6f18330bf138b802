// The sound queue: requests delivered one by one in order on one thread, the limit of waiting requests, a
// stop that cannot wait for a busy host, the alert rules of the frame event, the state and reset sounds, the
// sonification's feed and the alert settings.
#include "MxEngineEx/core/CMxExApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/EventLog.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/sound/SoundOutput.h"

namespace {

using namespace CMxEngineExNS;

// One request as the host received it. The defaulted comparison is exact for the floats too, so
// expected values have to be the very floats that were put in.
struct Heard {
    int id;
    float a;
    float b;
    std::wstring text;
    bool operator==(const Heard&) const = default;
};

// A host whose OnPlaySound can be held until the test lets it go.
class SoundHost : public CMxEngineExBaseInterface {
public:
    // Runs on the queue's thread. The request is recorded and announced before the wait, so a test
    // can see it arrive while the host is still busy with it. Waiting gives the mutex free, which
    // lets the test call Release or Take meanwhile.
    void OnPlaySound(int id, float a, float b, const wchar_t* text, unsigned long long) override {
        std::unique_lock lock(mutex);
        heard.push_back({id, a, b, text});
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [this] { return !holding; });
    }
    // Counts what is in `heard` now, so after a Take the count begins at zero again. A count of 0
    // returns at once.
    void WaitForHeard(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return heard.size() >= count; });
    }
    // Ends the holding for good: later requests pass straight through unless a test sets `holding`
    // again.
    void Release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    std::vector<Heard> Take() {
        std::lock_guard lock(mutex);
        // Moving the vector out leaves it empty for the next round. `threads` is not cleared and
        // keeps collecting.
        return std::move(heard);
    }

    std::mutex mutex;
    std::condition_variable changed;
    // The tests set this without the lock, before their first Push and thus before a delivering
    // thread exists.
    bool holding = false;
    std::vector<Heard> heard;
    std::vector<std::thread::id> threads;
};

// `host` is declared after `facade`, so it is destroyed first, while the facade it is connected to
// still exists.
class SoundQueue : public ::testing::Test {
protected:
    SoundQueue() { host.Connect(&facade); }

    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    PlaySoundQueue& queue = hub.sound;
    SoundHost host;
};

TEST_F(SoundQueue, RequestsArriveInOrderOnOneThreadAndTheHundredAndSecondWaitingIsDropped) {
    host.holding = true;
    queue.Push(1, 0, 0, L"first", 0);
    // Without this wait the first request might still sit in the queue and take one of the waiting
    // places, and the count below would vary.
    host.WaitForHeard(1); // the first is with the host, which holds it
    // Ids 100 to 201. The 101 up to id 200 find a place; 201 comes when the queue is full and is
    // dropped.
    for (int i = 0; i < 102; ++i)
        queue.Push(100 + i, static_cast<float>(i), 0, L"", 0);
    host.Release();
    host.WaitForHeard(102);
    // Once the thread has ended, `threads` can be read without the lock.
    queue.Stop();
    const std::vector<Heard> heard = host.Take();
    ASSERT_EQ(heard.size(), 102u) << "1 + 101 waiting";
    EXPECT_EQ(heard[0], (Heard{1, 0, 0, L"first"}));
    // heard[0] is the held request, so id 100 + i stands at i + 1: heard[1] is 100 and heard[101]
    // is 200.
    for (int i = 0; i < 101; ++i)
        EXPECT_EQ(heard[i + 1].id, 100 + i);
    for (const std::thread::id& thread : host.threads) {
        EXPECT_EQ(thread, host.threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_FALSE(queue.IsDelivering());
    // A later request starts a new thread.
    queue.Push(7, 0, 0, L"", 0);
    // Take emptied the list, so one new entry is enough. It shows that Stop does not close the
    // queue for good.
    host.WaitForHeard(1);
    EXPECT_EQ(host.Take().front().id, 7);
}

TEST_F(SoundQueue, NothingIsQueuedWhileTheHubStops) {
    hub.stopping.store(true);
    // The request is refused before a thread is made for it, as IsDelivering shows.
    queue.Push(1, 0, 0, L"", 0);
    EXPECT_FALSE(queue.IsDelivering());
    hub.stopping.store(false);
}

TEST_F(SoundQueue, AStopThatCannotWaitForABusyHostGivesUpAndSaysSo) {
    mx::test::EventLogCapture log;
    {
        // Stop measures its wait on this clock, so the time limit passes without real waiting.
        mx::test::ManualClockScope clock;
        host.holding = true;
        queue.Push(1, 0, 0, L"", 0);
        host.WaitForHeard(1);
        // Stop blocks until its limit, so it needs a thread of its own while this one moves the
        // clock.
        std::thread stopping([&] { queue.Stop(); });
        // The clock may move only once Stop is waiting on it. Moved earlier, the time would be
        // over before the wait began, and the limit would not be reached.
        clock.AwaitWaiters(1);
        clock.clock.AdvanceMs(PlaySoundQueue::kStopWaitMs + 1);
        stopping.join();
        // Giving up does not end the thread: it is still inside the host's OnPlaySound.
        EXPECT_TRUE(queue.IsDelivering());
        host.Release();
        queue.Stop(); // the thread ends now that the host returned
        EXPECT_FALSE(queue.IsDelivering());
    }
    const std::vector<std::string> reports = log.Take();
    // One report from two calls of Stop: the second found the host free and had nothing to say.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("did not end"), std::string::npos);
}

TEST_F(SoundQueue, AtMostOneAlertAFrameTheFirstRuleThatHolds) {
    // The thresholds a, s and t belong to P7, P6 and F5X and to the ids 10072, 10073 and 10074,
    // and are tried in that order. A sound carries the value, the threshold it reached and the
    // path.
    struct Case {
        const char* label;
        float a, s, t;    // thresholds
        float p7, p6, f5; // values of the frame
        std::vector<Heard> heard;
    };
    const std::wstring path = L"alarm.wav";
    // In the first case both 0.7 and 0.9 reach 0.5, but only P7 is heard. With its threshold at 0
    // the same 0.7 is passed over and P6 sounds. 0.25 against 0.25 triggers, 0.4 against 0.5 does
    // not.
    const Case cases[] = {
        {"P7 before P6", 0.5f, 0.5f, 0, 0.7f, 0.9f, 0, {{10072, 0.7f, 0.5f, path}}},
        {"threshold 0 is off", 0, 0.5f, 0, 0.7f, 0.9f, 0, {{10073, 0.9f, 0.5f, path}}},
        {"equal triggers", 0, 0, 0.25f, 0, 0, 0.25f, {{10074, 0.25f, 0.25f, path}}},
        {"below triggers nothing", 0.5f, 0.5f, 0.5f, 0.4f, 0.4f, 0.4f, {}},
    };
    queue.SetSoundPath(path);
    for (const Case& c : cases) {
        queue.fAlertASnd.store(c.a);
        queue.fAlertSSnd.store(c.s);
        queue.fAlertTSnd.store(c.t);
        hub.engine.PutF1(MX_VAR_STAT_RES_P7, c.p7);
        hub.engine.PutF1(MX_VAR_STAT_RES_P6, c.p6);
        hub.engine.PutF1(MX_VAR_STAT_RES_F5X, c.f5);
        // The values written above are judged on the frame event, not when they change.
        queue.OnNewVar(MX_VAR_NFRAME, 0);
        // With no alert expected this returns at once, and Stop then ends the delivery before the
        // list is compared.
        host.WaitForHeard(c.heard.size());
        queue.Stop();
        EXPECT_EQ(host.Take(), c.heard) << c.label;
    }
}

TEST_F(SoundQueue, StateAndResetSounds) {
    hub.engine.PutF1(MX_VAR_STATE_VAR, 0.8f);
    hub.engine.PutF1(MX_VAR_STATE_CUSTOMER_LEV, 0.3f);
    hub.engine.PutF1(MX_VAR_STATE_CRITICAL, 0.6f);
    hub.engine.PutI1(MX_VAR_STATE_FLAG_CS, 1);
    // The second number sent depends on the flag: the customer level 0.3 while it is 1, the
    // critical level 0.6 while it is 0. The first is the state value 0.8 both times.
    queue.OnNewVar(MX_VAR_STATE_FLAG_CS, 0);
    hub.engine.PutI1(MX_VAR_STATE_FLAG_CS, 0);
    queue.OnNewVar(MX_VAR_STATE_FLAG_CS, 0);
    queue.OnNewVar(MX_VAR_RESET, 0); // the reset sound is off
    queue.bRSnd.store(1);
    queue.OnNewVar(MX_VAR_RESET, 0);
    // Two state sounds and one reset sound. The reset before bRSnd was set leaves nothing to wait
    // for.
    host.WaitForHeard(3);
    // With this switch off the same state event makes no sound, so the list stays at three.
    queue.bAlertSuspSnd.store(0);
    queue.OnNewVar(MX_VAR_STATE_FLAG_CS, 0);
    queue.Stop();
    EXPECT_EQ(host.Take(),
              (std::vector<Heard>{{167, 0.8f, 0.3f, L""}, {167, 0.8f, 0.6f, L""}, {10069, 0, 0, L""}}));
}

TEST_F(SoundQueue, SpectraGoToTheSonificationOnlyInTheirSoundMode) {
    queue.OnNewVar(MX_VAR_NFRAME, 0);
    std::shared_ptr<CMXSoundOut> output = queue.Output();
    ASSERT_NE(output, nullptr) << "made by the first event";
    EXPECT_EQ(output->SpectraPushed(), 0) << "mode 0 sends none";
    // These four modes send one spectrum per frame event, which gives the count of 4.
    for (const int mode : {1, 2, 5, 6}) {
        queue.soundMode.store(mode);
        queue.OnNewVar(MX_VAR_NFRAME, 0);
    }
    EXPECT_EQ(output->SpectraPushed(), 4);
    // In mode 3 the frame event sends nothing, nor does the F1X spectrum. Only the A1X one counts,
    // taking the total from 4 to 5.
    queue.soundMode.store(3);
    queue.OnNewVar(MX_VAR_NFRAME, 0);
    queue.OnNewVar(MX_VAR_HIST_FFT_READY, MX_VAR_STAT_RES_F1X);
    queue.OnNewVar(MX_VAR_HIST_FFT_READY, MX_VAR_STAT_RES_A1X);
    EXPECT_EQ(output->SpectraPushed(), 5) << "mode 3 hears the A1X spectrum alone";

    // Sound mode 0 stops the output.
    mx::SetSoundBackend(mx::SoundBackend::Silent);
    ASSERT_TRUE(output->Start(nullptr));
    hub.Var().PutVar(10075, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    queue.OnNewVar(10075, 0);
    EXPECT_FALSE(output->IsStarted());
}

TEST_F(SoundQueue, TheAlertVariablesReadAndSetTheQueuesSettings) {
    // Each number is checked in both directions: written as a variable and read from the queue,
    // then set in the queue and read as a variable. The second value differs from the first, so an
    // old copy would show.
    const struct {
        int number;
        std::atomic<int>* setting;
    } switches[] = {{10068, &queue.bMSnd},
                    {10069, &queue.bRSnd},
                    {10071, &queue.bAlertSuspSnd},
                    {10075, &queue.soundMode},
                    {10076, &queue.soundKill}};
    for (const auto& s : switches) {
        ASSERT_TRUE(hub.Var().PutVarInt(s.number, 0, 7)) << s.number;
        EXPECT_EQ(s.setting->load(), 7) << s.number;
        s.setting->store(3);
        EXPECT_EQ(VariantToInt(hub.Var().GetVar(s.number, 0, mx::VT_INT, 1)), 3) << s.number;
    }
    const struct {
        int number;
        std::atomic<float>* setting;
    } thresholds[] = {{10072, &queue.fAlertASnd}, {10073, &queue.fAlertSSnd}, {10074, &queue.fAlertTSnd}};
    for (const auto& t : thresholds) {
        ASSERT_TRUE(hub.Var().PutVarFloat(t.number, 2.5f)) << t.number;
        EXPECT_EQ(t.setting->load(), 2.5f) << t.number;
        EXPECT_EQ(VariantToFloat(hub.Var().GetVar(t.number, 0, mx::VT_R4, 1)), 2.5f) << t.number;
    }

    // The alert sound must be a WAVE file; anything else leaves the path as it was.
    mx::test::TempFolder folder;
    const std::filesystem::path bell = folder / "bell.wav";
    // The length is given because the literal contains null bytes, at which a plain string would
    // end after "RIFF". 4 + 4 + 8 bytes make the 16.
    std::ofstream(bell, std::ios::binary) << std::string("RIFF\0\0\0\0WAVEfmt ", 16);
    // The name ends in .wav but the content has no WAVE header, so the extension alone must not be
    // enough.
    std::ofstream(folder / "text.wav") << "just text here";
    ASSERT_TRUE(hub.Var().PutVar(10070, 0, mx::Variant::Text(bell.wstring()), 1));
    EXPECT_EQ(queue.SoundPath(), bell.wstring());
    EXPECT_FALSE(hub.Var().PutVar(10070, 0, mx::Variant::Text((folder / "text.wav").wstring()), 1));
    EXPECT_EQ(hub.Var().GetVar(10070, 0, mx::VT_BSTR, 1).bstrVal(), bell.wstring());
}

TEST_F(SoundQueue, TheAlertSettingsLoadAndSaveInTheirGroup) {
    mx::test::TempFolder folder;
    std::string error;
    // A store in the test's own folder, handed to `reg` below. It is declared before `reg`, which
    // keeps a bare pointer to it, and so outlives it.
    std::unique_ptr<mx::SettingsStore> store =
        mx::SettingsStore::Open((folder / "store.db").string(), mx::StoreAccess::ReadWrite, &error);
    ASSERT_NE(store, nullptr) << error;
    TestHostReg reg(0, store.get());
    reg.Connect(&facade);

    // Nothing is stored yet, so this load yields the defaults: the state sound on and the alarm
    // file that comes with the program.
    hub.LoadSoundAlerts();
    EXPECT_EQ(queue.bAlertSuspSnd.load(), 1);
    EXPECT_NE(queue.SoundPath().find(L"audio/alarm_1.wav"), std::wstring::npos) << "beside the library";

    queue.bMSnd.store(1);
    queue.soundMode.store(2);
    queue.SetSoundPath(L"/sounds/bell.wav");
    hub.SaveSoundAlerts();
    // Clears what was just saved, so the values found after the load can only come from the store.
    queue.bMSnd.store(0);
    queue.soundMode.store(0);
    queue.SetSoundPath(L"");
    hub.LoadSoundAlerts();
    EXPECT_EQ(queue.bMSnd.load(), 1);
    EXPECT_EQ(queue.soundMode.load(), 2);
    EXPECT_EQ(queue.SoundPath(), L"/sounds/bell.wav");
    EXPECT_EQ(store->GetDword(reg.SectionKey(L"0\\SndAlert"), L"soundMode"), 2u);
}

} // namespace
