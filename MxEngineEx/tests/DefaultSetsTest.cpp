// The default setting sets: their listing in title order, the limit of 200, and the menu event when the
// watched folder changes after the hub was started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using namespace CMxEngineExNS;

// Points the hub's default sets at a folder inside a temporary one, changes its files and checks
// both the listing and the events sent to the host. Events may come from another thread, so the
// count is kept under a mutex, and a condition variable wakes the waiting test. A test notes the
// count, makes its change and waits for one more, so that earlier events do not satisfy it.
// Announcements are tested with the hub's started flag set by hand and the watch already running.
class MenuEvents : public CMxEngineExBaseInterface {
public:
    // Other ids wake the waiter too, without harm, since it tests the count again each time.
    void OnNewVar(int id, int) override {
        std::lock_guard lock(mutex_);
        if (id == 44202)
            ++count_;
        changed_.notify_all();
    }
    // Waits (a bounded time of the real clock: the folder watch is told at once) for count events.
    bool AwaitCount(int count) {
        std::unique_lock lock(mutex_);
        // Gives the condition's value at the end, so false means that 20 seconds passed without
        // enough events. More events than asked for also pass.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class DefaultSets : public ::testing::Test {
protected:
    DefaultSets() {
        host.Connect(&facade);
        hub.defaults.SetPattern((folder / "defaults").wstring() + L"/*.xml");
    }
    ~DefaultSets() override {
        // The watch ends while the host still exists: members are destroyed in reverse order, the
        // host first, and an event must not reach it after that.
        hub.defaults.StopWatching();
        hub.started.store(false);
    }
    // The folder must exist by now, as a failed open goes unnoticed. The content is the same for
    // each file because the title comes from the file name.
    void Add(const char* name) { std::ofstream(folder / "defaults" / name) << "<murvex/>"; }

    mx::test::TempFolder folder;
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    MenuEvents host;
};

TEST_F(DefaultSets, TheSetsAreListedByTitleCapitalsFirst) {
    EXPECT_EQ(hub.defaults.GetSetName(0), L"") << "no folder";
    // This makes the watched folder and, inside it, a folder whose name fits the pattern but which
    // must not be listed.
    std::filesystem::create_directories(folder / "defaults" / "folder.xml");
    Add("b.xml");
    Add("A.xml");
    Add("c.txt");
    Add("Z.v2.xml");
    std::wstring path = L"old";
    EXPECT_EQ(hub.defaults.GetSetName(0, &path), L"A");
    EXPECT_EQ(path, (folder / "defaults" / "A.xml").wstring());
    // The order goes by character code, capitals before small letters, so Z precedes b. Just the
    // last extension is dropped: Z.v2.xml becomes Z.v2.
    EXPECT_EQ(hub.defaults.GetSetName(1), L"Z.v2");
    EXPECT_EQ(hub.defaults.GetSetName(2), L"b");
    // A miss also empties the path given, so no path of an earlier hit is left in it.
    EXPECT_EQ(hub.defaults.GetSetName(3, &path), L"");
    EXPECT_EQ(path, L"");
    EXPECT_EQ(hub.defaults.GetSetName(200), L"");
    EXPECT_EQ(hub.defaults.GetSetName(-1), L"");
}

TEST_F(DefaultSets, ANewSetIsListedAndAnnouncedOnceTheHubIsStarted) {
    std::filesystem::create_directories(folder / "defaults");
    EXPECT_EQ(hub.defaults.GetSetName(0), L"");
    ASSERT_TRUE(hub.defaults.IsWatching());
    Add("early.xml");
    EXPECT_EQ(hub.defaults.GetSetName(0), L"early");

    hub.started.store(true);
    const int before = host.Count();
    Add("late.xml");
    ASSERT_TRUE(host.AwaitCount(before + 1));
    EXPECT_EQ(hub.defaults.GetSetName(1), L"late");

    // The folder may go and come back while it is watched.
    std::filesystem::remove_all(folder / "defaults");
    EXPECT_EQ(hub.defaults.GetSetName(0), L"");
    const int gone = host.Count();
    std::filesystem::create_directories(folder / "defaults");
    Add("again.xml");
    ASSERT_TRUE(host.AwaitCount(gone + 1));
    EXPECT_EQ(hub.defaults.GetSetName(0), L"again");

    hub.stopping.store(true);
    // The fixture's destructor calls this again, so a second stop has to be harmless.
    hub.defaults.StopWatching();
    EXPECT_FALSE(hub.defaults.IsWatching());
    hub.stopping.store(false);
}

TEST_F(DefaultSets, TheSetsLieBesideTheLibraryUnlessTold) {
    CMxEngineEx21 plain(0, 0);
    // A second facade is needed because the fixture has already replaced the pattern of its own.
    EXPECT_EQ(plain.Hub()->defaults.Pattern(), GetModuleFolder() + L"defaults/*.xml");
    EXPECT_EQ(plain.Hub()->defaults.GetPath(), GetModuleFolder() + L"defaults/");
}

} // namespace
