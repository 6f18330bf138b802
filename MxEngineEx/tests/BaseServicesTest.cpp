// The Base object's framework services, which a host keeps when it overrides nothing: the report opening
// rule, the colour table, markers before and after the start, the audio path, result placing and the main
// window as the calling thread knows it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace CMxEngineExNS;

// A core with a settings store of its own in a temporary folder. Tests write a setting through Set
// and then ask the Base object, which reaches the store through the connected registry.
class BaseServices : public ::testing::Test {
protected:
    BaseServices() {
        std::string error;
        // The constructor can't use ASSERT_NE, because the fatal checks return from the function
        // with a value-less return that constructors don't allow.
        store = mx::SettingsStore::Open((folder / "store.db").string(), mx::StoreAccess::ReadWrite, &error);
        EXPECT_NE(store, nullptr) << error;
        reg = std::make_unique<TestHostReg>(0, store.get());
        reg->Connect(&facade);
    }
    // The group is first turned into the core's own section name, and the value is stored under
    // that section.
    void Set(const wchar_t* group, const wchar_t* name, int value) {
        wchar_t section[64];
        reg->RegCoreGroup(group, section, std::size(section));
        reg->WriteProfileIntEx(section, name, value);
    }

    // The order of the members matters. They are destroyed from the last to the first: the
    // registry, which holds a plain pointer to the store, then the facade, then the store, and the
    // folder with the database file at the end. The references hub and base point into the facade
    // and so must follow it.
    mx::test::TempFolder folder;
    std::unique_ptr<mx::SettingsStore> store;
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxEngineExBaseInterface& base = hub.defaultBase;
    std::unique_ptr<TestHostReg> reg;
};

// Workbooks open unless openXLSM is 0, reports need openHTML at 1, and other files open freely.
// Measure/open at 0 overrules this for a file that would otherwise open. The endings are compared
// without regard to case.
TEST_F(BaseServices, WhichProducedFilesMayBeOpenedForTheUser) {
    struct Case {
        const char* label;
        std::vector<std::tuple<const wchar_t*, const wchar_t*, int>> settings;
        const wchar_t* path;
        bool open;
    };
    const Case cases[] = {
        {"a workbook by default", {}, L"/db/s/M.xlsm", true},
        {"a workbook switched off", {{L"Settings", L"openXLSM", 0}}, L"/db/s/M.XLSM", false},
        {"a report while openHTML is unset", {}, L"/db/s/MI.HTML", false},
        {"a report with openHTML", {{L"Settings", L"openHTML", 1}}, L"/db/s/MI.HTML", true},
        {"anything else", {{L"Settings", L"openHTML", 0}}, L"/db/s/photos.zip", true},
        {"nothing while the measurement opens nothing",
         {{L"Measure", L"open", 0}},
         L"/db/s/photos.zip",
         false},
    };
    for (const Case& c : cases) {
        for (const auto& [group, name, value] : c.settings)
            Set(group, name, value);
        EXPECT_EQ(base.CanStartFile(c.path), c.open) << c.label;
        // The settings are put back so that a case doesn't act on the next ones or on the child
        // core below. Comparing with a std::wstring compares the text; two plain pointers would
        // compare addresses.
        for (const auto& [group, name, value] : c.settings)
            Set(group, name, name == std::wstring(L"openHTML") ? -1 : 1);
    }
    // The child core gets the same path that the parent opened above, so the refusal comes from
    // its being a child.
    CMxEngineEx21 child(1, 0);
    child.SetParent(&facade);
    EXPECT_FALSE(child.Hub()->defaultBase.CanStartFile(L"/db/s/photos.zip")) << "a child core opens nothing";
}

TEST(WindowColours, TheTableOfTenColours) {
    // The window system must run before the table of cases is built, because the expected colours
    // are asked from it. Taking them from there keeps the test free of fixed colour values.
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    CMxEngineExBaseInterface base;
    struct Case {
        int index;
        mx::DWORD colour;
    };
    const Case cases[] = {
        {0, 0},
        {1, mx::GetSysColor(mx::COLOR_BTNFACE)},
        {4, mx::GetSysColor(mx::COLOR_ACTIVECAPTION)},
        {5, mx::GetSysColor(mx::COLOR_HIGHLIGHT)},
        {6, mx::GetSysColor(mx::COLOR_WINDOW)},
        {7, mx::GetSysColor(mx::COLOR_WINDOW)},
        {8, mx::GetSysColor(mx::COLOR_WINDOW)},
        {10, mx::GetSysColor(mx::COLOR_WINDOWTEXT)},
        {11, 0},
        {-5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base.GetWndColor(c.index), c.colour) << c.index;
    // Index 0 is asked again after the unknown indices 11 and -5, to show that those lookups have
    // not changed its entry.
    EXPECT_EQ(base.GetWndColor(0), 0u) << "an index without colour joins the table with 0";
    mx::StopWindowSystem();
}

// The sounds a host plays and the markers it hears.
class MarkerHost : public TestHostBase {
public:
    // The sound may arrive on another thread, so the list is filled under the mutex and the
    // waiting test is woken. The second argument carries the marker's number.
    void OnPlaySound(int id, float a, float, const wchar_t*, unsigned long long) override {
        std::lock_guard lock(mutex);
        sounds.emplace_back(id, static_cast<int>(a));
        heard.notify_all();
    }
    // Waits without a time limit until count sounds have come, so count must not exceed what was
    // set off. The list is returned as a copy made under the lock.
    std::vector<std::pair<int, int>> WaitForSounds(std::size_t count) {
        std::unique_lock lock(mutex);
        heard.wait(lock, [&] { return sounds.size() >= count; });
        return sounds;
    }
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<std::pair<int, int>> sounds;
};

class MarkerListener : public CNewVarEvent {
public:
    MarkerListener() { Listen(); }
    // Listening ends in this destructor, while the list of markers and the OnNewVar override still
    // exist.
    ~MarkerListener() override { StopListening(); }
    void OnNewVar(int id, int index) override {
        if (id == 10140)
            markers.push_back(index);
    }
    int GetCoreId() override { return -1; }
    std::vector<int> markers;
};

// Adds nothing to HeadlessCore but a suite name; Start, Advance and the host window used below
// come from there.
class Markers : public HeadlessCore {};

TEST_F(Markers, BeforeTheStartAMarkerSoundsButIsNotAnnounced) {
    CMxEngineEx21 facade(0, 0);
    // This local host hides the fixture's window of the same name. It is declared after the facade
    // and is still alive when Stop runs.
    MarkerHost host;
    host.Connect(&facade);
    CMxExApp& hub = *facade.Hub();
    hub.sound.bMSnd.store(1);
    MarkerListener listener;
    hub.defaultBase.OnMarker(7);
    // Marker 7 arrives as sound 10068 with 7 as its second argument. The wait is needed because
    // the sound need not have been played when OnMarker returns.
    EXPECT_EQ(host.WaitForSounds(1), (std::vector<std::pair<int, int>>{{10068, 7}}));
    EXPECT_TRUE(listener.markers.empty());

    ASSERT_NE(Start(facade), nullptr);
    hub.defaultBase.OnMarker(9);
    // The announcement is made within the OnMarker call, so the list can be read without waiting.
    // It holds 9 alone, as marker 7 was not kept back for later.
    EXPECT_EQ(listener.markers, std::vector<int>{9});
    facade.Stop();
}

TEST_F(Markers, ResultWindowsArePlacedOnlyWhileThereIsAMainWindow) {
    CMxEngineEx21 facade(0, 0);
    CMxExApp& hub = *facade.Hub();
    mx::test::ProbeWindow loose("loose");
    ASSERT_TRUE(loose.Create(&host, {0, 0, 5, 5}));
    // Before the start there is no main window to move into, so the call returns false. The same
    // call succeeds below, once the core runs and the result mode and size are set.
    EXPECT_FALSE(hub.defaultBase.OnResultAlign(1, loose.Handle(), nullptr, 0, 0));
    ASSERT_NE(Start(facade), nullptr);
    hub.frame->Show(mx::SW_SHOW);
    hub.engine.PutI1(MX_MODE_RESULT, 1);
    hub.engine.PutI(MX_VAR_SIZE, 640, 480);
    EXPECT_TRUE(hub.defaultBase.OnResultAlign(1, loose.Handle(), nullptr, 0, 0));
    EXPECT_EQ(loose.Parent(), hub.frame.get()) << "moved into the main window";
    EXPECT_TRUE(loose.IsVisible());
    facade.Stop();
}

TEST_F(Markers, TheMainWindowIsKnownOnTheGuiThreadOnly) {
    CMxEngineExBaseInterface base;
    EXPECT_EQ(base.GetMainWnd(), nullptr);
    mx::SetMainWindow(&host);
    EXPECT_EQ(base.GetMainWnd(), host.Handle());
    // Starts with a valid handle, so the null found afterwards must have come from the other
    // thread. The join in the next statement makes it right to read the variable again.
    mx::HWND elsewhere = host.Handle();
    std::thread([&] { elsewhere = base.GetMainWnd(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    // The main window is a global setting and would outlive this test, while the host goes with
    // the fixture.
    mx::SetMainWindow(nullptr);
}

TEST_F(Markers, KilledSoundReachesTheEngineAndLeavesSilence) {
    CMxEngineEx21 facade(0, 0);
    CMxExApp& hub = *facade.Hub();
    ASSERT_NE(Start(facade), nullptr);
    Advance(300); // past the start-up hold
    // 16-bit mono PCM at 22050 Hz: 2 bytes a sample make 44100 bytes a second, and the 64 bytes
    // below are 32 samples. Zero bytes are silence in this format.
    mx::WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
    std::vector<unsigned char> samples(64, 0x55);
    hub.sound.soundKill.store(1);
    // Both switches are on for the first frame, and skipping comes first: the samples stay as they
    // are although the sound is killed.
    hub.engine.PutI1(MX_FILTER_SKIP, 1);
    EXPECT_EQ(hub.defaultBase.OnAudioFrame(1.5, samples.data(), 64, &format), 0);
    EXPECT_EQ(samples[10], 0x55) << "skipped frames are left as they are";
    hub.engine.PutI1(MX_FILTER_SKIP, 0);
    hub.defaultBase.OnAudioFrame(2.5, samples.data(), 64, &format);
    EXPECT_EQ(samples, std::vector<unsigned char>(64, 0));
    // The silenced frame still passes through the core: its time, 2.5, is recorded, and the busy
    // mark is back at 0 when the call returns.
    EXPECT_EQ(hub.video.lastAudioTime.load(), 2.5);
    EXPECT_EQ(hub.video.audioBusy.load(), 0);
    hub.sound.soundKill.store(0);
    std::vector<unsigned char> kept(64, 0x33);
    hub.defaultBase.OnAudioFrame(3.5, kept.data(), 64, &format);
    EXPECT_EQ(kept[63], 0x33);
    facade.Stop();
}

} // namespace
