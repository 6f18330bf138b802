// The host class with a framework instance on the engine thread: start and stop, variables by id and tag,
// their events, the option the host answers, the texts GetVarStr keeps, and the session database's gates.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <vector>

#include "MxEngineExAPI/CMxEngineExAPI.h"
#include "MxEngineExAPI/CMxEngineExAPIRef.h"
#include "platform/base/Clock.h"

namespace {

// A host that counts its events.
class CountingHost : public CMxEngineExAPI {
public:
    // Stops here and not only in the base class: by the time the base destructor runs, the lock
    // and the list that OnNewVar uses are already destroyed, and an event could still arrive.
    ~CountingHost() override { Stop(); }
    // Called from another thread than the test's, hence the lock. It wakes the waiter for each
    // event, whatever its id, and the waiter counts anew.
    void OnNewVar(int id, int index) override {
        std::lock_guard hold(lock_);
        events_.emplace_back(id, index);
        arrived_.notify_all();
    }
    // Waits (at most 5 s, a guard against a hang) for n events of an id.
    int WaitForEvents(int id, int n) {
        std::unique_lock hold(lock_);
        // The condition runs with lock_ held. After the wait the real count is returned, so a
        // timeout shows as a number below n and surplus events as one above it.
        arrived_.wait_for(hold, std::chrono::seconds(5), [&] { return Count(id) >= n; });
        return Count(id);
    }

private:
    // The caller holds lock_; taking it here again would block, as std::mutex is not recursive.
    int Count(int id) const {
        return static_cast<int>(
            std::count_if(events_.begin(), events_.end(), [id](auto e) { return e.first == id; }));
    }
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::pair<int, int>> events_;
};

TEST(HostClass, EveryOperationAnswersItsFailureValueWithoutAnInstance) {
    CMxEngineExAPI host;
    host.Stop(); // nothing to stop
    EXPECT_EQ(host.OpenDocument(L"x.avi"), -1);
    EXPECT_EQ(host.Tag2Id(L"MX_VAR_SIZE"), 0);
    EXPECT_EQ(host.Id2Tag(3), nullptr);
    EXPECT_EQ(host.GetVarF1(3, 0, 1), 0.0f);
    EXPECT_EQ(host.GetVarI1(L"MX_VAR_SIZE", 0, 1), 0);
    EXPECT_EQ(host.GetVarStr(5, 0, 0), nullptr);
    EXPECT_FALSE(host.IsSessionStarted());
    EXPECT_EQ(host.CreateFaceEngine(L"face.xml"), nullptr);
    // Neither 0 nor 1, so a status written without an instance would be noticed.
    int enabled = 7, checked = 7;
    host.menuStatus(44364, enabled, checked);
    EXPECT_EQ(enabled, 7);
    host.PutVar(1, 102, 0, 1);
    host.menuAction(L"ID_ACTION_MEASUREMENT");
    EXPECT_EQ(host.GetConfigBase(), nullptr);
}

TEST(HostClass, AStartedInstanceTakesAndGivesVariablesByIdAndTagWithOneEventPerPut) {
    CountingHost host;
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.Tag2Id(L"MX_VAR_SIZE"), 3);
    EXPECT_STREQ(host.Id2Tag(3), L"MX_VAR_SIZE");
    host.PutVar(42, 102, 0, 1);
    EXPECT_EQ(host.GetVarI1(102, 0, 1), 42);
    // The value can be read as soon as PutVar returns, but the event comes from another thread and
    // has to be waited for.
    EXPECT_EQ(host.WaitForEvents(102, 1), 1);
    // Ids above 40000 that the framework does not handle keep what was put.
    host.PutVar(2.5f, 40201, 0, 1);
    EXPECT_FLOAT_EQ(host.GetVarF1(40201, 0, 1), 2.5f);
    host.PutVar(L"Tor Süd", 40202, 0, 1);
    EXPECT_STREQ(host.GetVarStr(40202, 0, 1), L"Tor Süd");
    host.PutVar(7, L"MX_VAR_NFRAME_OUTF", 0, 1);
    EXPECT_EQ(host.GetVarI1(L"MX_VAR_NFRAME_OUTF", 0, 1), 7);
    // The put went by tag, yet its event carries the id, 64 for this tag.
    EXPECT_EQ(host.WaitForEvents(64, 1), 1);
    host.Stop();
    host.Stop();
    EXPECT_EQ(host.Tag2Id(L"MX_VAR_SIZE"), 0) << "no instance after Stop";
}

TEST(HostClass, StartAgainRestartsAndEveryObjectHasItsOwnInstanceAndPumpRounds) {
    CountingHost first;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.Start()) << "stops the first run, then starts anew";
    // Put after the second Start, so the value belongs to the new run and not to the one that was
    // stopped.
    first.PutVar(11, 102, 0, 1);
    {
        CountingHost second;
        ASSERT_TRUE(second.Start());
        // The same id with another value: were anything shared between the objects, the first
        // would read 22 below. Reading 11 after the block also shows that the end of the second
        // leaves the first running.
        second.PutVar(22, 102, 0, 1);
        EXPECT_EQ(second.GetVarI1(102, 0, 1), 22);
        // Destroyed without Stop: its destructor stops it.
    }
    EXPECT_EQ(first.GetVarI1(102, 0, 1), 11);
    first.Stop();
}

TEST(HostClass, OnlyTheNoAudioOptionIsSet) {
    CMxEngineExAPI host;
    CMxEngineExAPIRef ref(host);
    EXPECT_TRUE(ref.IsOptionSet(L"/noaudio", 1));
    // The option is compared letter by letter, case included, and a null name counts as not set.
    EXPECT_FALSE(ref.IsOptionSet(L"/NOAUDIO", 1));
    EXPECT_FALSE(ref.IsOptionSet(L"/measure", 1));
    EXPECT_FALSE(ref.IsOptionSet(nullptr, 1));
}

TEST(HostClass, AVariablesTextStaysInItsSlotUntilTheNextCallForTheSamePair) {
    CountingHost host;
    ASSERT_TRUE(host.Start());
    host.PutVar(L"first", 40205, 0, 1);
    // Same id, other index: the pair of both picks the slot, so this text must not disturb the one
    // for index 0.
    host.PutVar(L"other", 40205, 1, 1);
    const wchar_t* one = host.GetVarStr(40205, 0, 1);
    const wchar_t* two = host.GetVarStr(40205, 1, 1);
    host.PutVar(L"newer", 40205, 0, 1);
    const wchar_t* again = host.GetVarStr(40205, 0, 1);
    // The slot is reused, so the earlier pointer now reads "newer" as well; a caller who needs the
    // old text has to copy it before asking again.
    EXPECT_EQ(again, one) << "the same slot";
    EXPECT_STREQ(again, L"newer");
    EXPECT_STREQ(two, L"other") << "texts of other pairs stay valid beside it";
    host.Stop();
}

// A host whose hooks the tests set: what canWrite answers, what the others do.
class GatedHost : public CMxEngineExAPI {
public:
    bool canWrite(const wchar_t*) override { return writable; }
    bool WriteFile(const wchar_t*, const void*, int, bool) override {
        ++writes;
        return true;
    }
    bool GetBasePath(wchar_t* buffer, int size) override {
        // wcsncpy adds the ending zero only when there is room: the text has 10 characters, so
        // size must be at least 11. The test passes 32.
        std::wcsncpy(buffer, L"/host/base", static_cast<std::size_t>(size));
        return true;
    }
    bool OnSessionStart() override { return true; }
    void OnNewVar(int, int) override {
        // Set before Stop is called, so it tells that the hook was entered, not that Stop has
        // returned. It is atomic because the test polls it from its own thread.
        stopInHook = true;
        Stop(); // refused: it would wait for the thread it runs on
    }

    bool writable = false;
    int writes = 0;
    std::atomic<bool> stopInHook{false};
};

TEST(HostClass, WithoutCanWriteTheDatabaseRefusesEverything) {
    GatedHost host;
    CMxEngineExAPIRef ref(host);
    wchar_t buffer[32] = L"old";
    EXPECT_FALSE(ref.GetBasePath(buffer, 32));
    EXPECT_STREQ(buffer, L"");
    // Filled again before each call; otherwise the empty text left by the previous refusal would
    // pass the next check.
    std::wcscpy(buffer, L"old");
    EXPECT_FALSE(ref.GetItemBasePath(0, buffer, 32));
    EXPECT_STREQ(buffer, L"");
    std::wcscpy(buffer, L"old");
    EXPECT_FALSE(ref.GetSessionFilePath(L"M_XML", buffer, 32));
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(ref.SelectItem(0, 0));
    EXPECT_EQ(ref.NewItem(L"person"), -1);
    EXPECT_FALSE(ref.StartSession(nullptr, nullptr));
    EXPECT_FALSE(ref.StopSession(false));
    EXPECT_FALSE(ref.WriteFile(L"M_XML", "x", 1, false));
    // The refused write never reached the host's WriteFile.
    EXPECT_EQ(host.writes, 0);

    // The same reference now gets through: canWrite is asked anew for the calls that follow, not
    // remembered from before.
    host.writable = true;
    EXPECT_TRUE(ref.GetBasePath(buffer, 32));
    EXPECT_STREQ(buffer, L"/host/base");
    EXPECT_TRUE(ref.WriteFile(L"M_XML", "x", 1, false));
    EXPECT_EQ(host.writes, 1);
    EXPECT_TRUE(ref.StartSession(nullptr, nullptr)) << "the host handles the start";
}

TEST(HostClass, AHookThatCallsStopIsRefusedAndTheInstanceRunsOn) {
    GatedHost host;
    ASSERT_TRUE(host.Start());
    host.PutVar(5, 102, 0, 1);
    const std::uint64_t begun = mx::GetTickCount64();
    // Bounded to 5 s, so an event that never comes fails the ASSERT below instead of hanging the
    // test.
    while (!host.stopInHook.load() && mx::GetTickCount64() - begun < 5000)
        mx::Sleep(1);
    ASSERT_TRUE(host.stopInHook.load());
    // Without an instance the answer would be 0, so reading 5 proves that the refused Stop left it
    // running.
    EXPECT_EQ(host.GetVarI1(102, 0, 1), 5) << "still started";
    // GatedHost has no destructor that stops it, so it is stopped here, while its hooks and
    // members still exist.
    host.Stop();
}

} // namespace
