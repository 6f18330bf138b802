// Named mutexes across threads and processes: exclusion, time-outs on the test clock, a holder killed while
// it holds, and lock folders that are not the user's alone.
#include "platform/ipc/NamedMutex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/PausedChild.h"
#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

using test::EnvScope;
using test::ManualClockScope;
using test::TempFolder;
using ::testing::HasSubstr;
using WaitResult = NamedMutex::WaitResult;

class NamedMutexTest : public ::testing::Test {
protected:
    // Declared before runtime, whose initializer reads its path; being destroyed in the reverse
    // order, the folder also outlives the variable that points to it.
    TempFolder folder;
    EnvScope runtime{"XDG_RUNTIME_DIR", folder.Path().string()};
};

// LockFileName touches no file, so these cases need no fixture. "x\y" shows that a backslash
// counts as a prefix only after the two known words, and "../up" that neither dots nor slashes
// survive to lead out of the folder.
TEST(NamedMutexNames, EveryNameGetsAFileOfItsOwnInsideTheLockFolder) {
    const std::pair<std::wstring, std::string> cases[] = {
        {L"Global\\Murvex_CMxExAppVideo_Lock", "Murvex_CMxExAppVideo_Lock.lock"},
        {L"Local\\Murvex_Starter_Lock", "Murvex_Starter_Lock.lock"},
        {L"a b", "a%20b.lock"},
        {L"a_20b", "a_20b.lock"},
        {L"../up", "%2E%2E%2Fup.lock"},
        {L"x\\y", "x%5Cy.lock"},
        {L"\u00E9", "%C3%A9.lock"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(NamedMutex::LockFileName(name), file);
}

TEST_F(NamedMutexTest, TwoHoldersOfOneNameExcludeEachOtherAndOtherNamesAreFree) {
    NamedMutex first(L"Global\\Test_Lock");
    // Each object opens the file for itself, and flock treats two opens as rivals even within one
    // process.
    NamedMutex second(L"Global\\Test_Lock");
    NamedMutex other(L"Global\\Other_Lock");
    ASSERT_TRUE(first.Valid()) << first.Error();
    EXPECT_TRUE(std::filesystem::exists(folder / "murvex" / "Test_Lock.lock"));

    EXPECT_EQ(first.Wait(0), WaitResult::Acquired);
    EXPECT_EQ(second.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(other.Wait(0), WaitResult::Acquired);
    // The holder is the object and not the thread, so an attempt from another thread meets the
    // same refusal.
    std::thread([&] { EXPECT_EQ(second.Wait(0), WaitResult::Timeout); }).join();

    EXPECT_TRUE(first.Release());
    EXPECT_FALSE(first.Release());
    EXPECT_EQ(second.Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(second.Held());
}

TEST_F(NamedMutexTest, AWaitEndsAtItsTimeOutOnTheClockOrWhenTheHolderLetsGo) {
    ManualClockScope clock;
    NamedMutex holder(L"Global\\Timed");
    NamedMutex waiter(L"Global\\Timed");
    ASSERT_EQ(holder.Wait(0), WaitResult::Acquired);

    WaitResult result = WaitResult::Failed;
    std::thread timedOut([&] { result = waiter.Wait(500); });
    clock.AwaitWaiters(1);
    // At 499 ms the elapsed time is still below 500, so the waiter must go back to sleep, and the
    // next AwaitWaiters expects to find it there. The last millisecond makes it 500 and ends the
    // wait.
    clock.clock.AdvanceMs(499);
    clock.AwaitWaiters(1);
    clock.clock.AdvanceMs(1);
    timedOut.join();
    EXPECT_EQ(result, WaitResult::Timeout);

    std::thread acquires([&] { result = waiter.Wait(INFINITE); });
    clock.AwaitWaiters(1);
    holder.Release();
    // Release wakes nobody: the waiter polls with Sleep(1), so the clock has to move by 1 ms
    // before it tries the lock again.
    clock.clock.AdvanceMs(1);
    acquires.join();
    EXPECT_EQ(result, WaitResult::Acquired);
}

// The kernel gives up the lock of a process that dies holding it, so the next waiter takes it: what the
// system calls an abandoned mutex is simply acquired.
TEST_F(NamedMutexTest, AHolderKilledWhileHoldingLeavesTheLockToTheNextWaiter) {
    test::PausedChild holder([] {
        static NamedMutex mutex(L"Global\\Killed_Holder"); // held for the rest of the child's life
        return mutex.Wait(INFINITE) == WaitResult::Acquired;
    });
    ASSERT_TRUE(holder.Succeeded());
    NamedMutex mutex(L"Global\\Killed_Holder");
    // Proves that the child really holds the lock; otherwise the success after the kill would show
    // nothing.
    EXPECT_EQ(mutex.Wait(0), WaitResult::Timeout);
    EXPECT_TRUE(holder.Kill());
    // With no time to wait, the lock has to be free already when Kill returns.
    EXPECT_EQ(mutex.Wait(0), WaitResult::Acquired);
}

TEST_F(NamedMutexTest, ALockFolderOthersMayWriteIsRefused) {
    ASSERT_EQ(mkdir((folder / "murvex").c_str(), 0700), 0);
    // The mode is set by chmod because mkdir's mode passes through the umask, which could strip
    // the very write bits the test needs.
    ASSERT_EQ(chmod((folder / "murvex").c_str(), 0777), 0);
    NamedMutex mutex(L"Global\\Test_Lock");
    EXPECT_FALSE(mutex.Valid());
    EXPECT_THAT(mutex.Error(), HasSubstr("not a folder of this user's alone"));
    // An object without a lock file fails at once, whatever the time-out, and has nothing to
    // release.
    EXPECT_EQ(mutex.Wait(0), WaitResult::Failed);
    EXPECT_FALSE(mutex.Release());
}

TEST_F(NamedMutexTest, ANameTooLongForAFileIsRefused) {
    // Each character is two UTF-8 bytes and so six characters once escaped: 100 of them make 600,
    // with ".lock" 605, over the limit of 250. Unescaped, the 200 bytes would have fitted.
    NamedMutex mutex(std::wstring(100, L'\u00E9'));
    EXPECT_FALSE(mutex.Valid());
    EXPECT_THAT(mutex.Error(), HasSubstr("too long"));
}

} // namespace
} // namespace mx
