// The profile: values in the user's settings store below the registry key, or as a profile file's texts
// before it; the section keys remembered; the write lock; the order in which locking saves; the event log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/RecordingLauncher.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/ipc/FrameSocket.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::RecordingLauncher;
using murvex::test::SectionKey;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Runs an app object's profile calls against the store that the fixture's environment hands out. A
// test writes through the app and looks the value up in the store under its full key path, or
// plants a value in the store and reads it through the app. SetRegistryKey decides that path, so
// the tests that use it call it before the first read or write. The lock tests then go through the
// same write calls, which return false and leave the store alone while the lock holds.
class Profile : public ::testing::Test {
protected:
    AppEnvironment environment;
};

// The app key path is built as Software, the registry key, then the program's name, and a section
// is appended to it. A section holding a backslash, such as "0\FTP", therefore becomes two nested
// keys.
TEST_F(Profile, ValuesKeepTheirTypesBelowTheRegistryKey) {
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    EXPECT_EQ(app.AppKeyPath(), L"Software\\Test\\Base\\MurvexEx");
    EXPECT_TRUE(app.WriteProfileInt(L"Settings", L"n", -7));
    EXPECT_TRUE(app.WriteProfileString(L"0\\FTP", L"path", L"\u00E9t\u00E9"));
    const std::uint8_t bytes[] = {0x5A, 0x00, 0xFF};
    EXPECT_TRUE(app.WriteProfileBinary(L"Settings0", L"engineState", bytes, 3));
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"n", 1), -7);
    EXPECT_EQ(app.GetProfileString(L"0\\FTP", L"path"), L"\u00E9t\u00E9");
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(app.GetProfileBinary(L"Settings0", L"engineState", read));
    EXPECT_THAT(read, ElementsAre(0x5A, 0x00, 0xFF));
    mx::SettingsStore& store = environment.Store();
    // The number is stored as an unsigned 32-bit value, so -7 lies in the store as 4294967289 and
    // turns back into -7 when it is read as an int.
    EXPECT_EQ(store.GetDword(SectionKey(app, L"Settings"), L"n"), static_cast<mx::DWORD>(-7));
    EXPECT_TRUE(store.GetString(L"Software\\Test\\Base\\MurvexEx\\0\\FTP", L"path").has_value());
    // Missing values and a value of another type read as the default.
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"missing", 42), 42);
    EXPECT_EQ(app.GetProfileString(L"0\\FTP", L"missing", L"d"), L"d");
    // "path" holds a string here, so asking for a number gives the caller's default of 3 rather
    // than an attempt to parse the text.
    EXPECT_EQ(app.GetProfileInt(L"0\\FTP", L"path", 3), 3);
}

// No SetRegistryKey call is made, so the key path is the file name "MurvexEx.ini", and numbers and
// bytes are both kept as strings in the same store.
TEST_F(Profile, WithoutARegistryKeyTheValuesAreAProfileFilesTexts) {
    CMurvexExApp app;
    EXPECT_EQ(app.AppKeyPath(), L"MurvexEx.ini");
    const std::uint8_t bytes[] = {0x5A, 0x00, 0xFF};
    EXPECT_TRUE(app.WriteProfileBinary(L"Settings0", L"engineState", bytes, 3));
    EXPECT_TRUE(app.WriteProfileInt(L"Start", L"nStart", 12));
    mx::SettingsStore& store = environment.Store();
    // Each byte becomes two letters from A to P, the low half first: 0x5A gives K (10) and F (5),
    // 0x00 gives AA and 0xFF gives PP.
    EXPECT_EQ(store.GetString(L"MurvexEx.ini\\Settings0", L"engineState"), L"KFAAPP");
    EXPECT_EQ(store.GetString(L"MurvexEx.ini\\Start", L"nStart"), L"12");
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(app.GetProfileBinary(L"Settings0", L"engineState", read));
    EXPECT_THAT(read, ElementsAre(0x5A, 0x00, 0xFF));
    EXPECT_EQ(app.GetProfileInt(L"Start", L"nStart", 1), 12);
    // A damaged text reads as nothing, a number's text as far as it is a number.
    store.SetString(L"MurvexEx.ini\\Settings0", L"bad", L"KFA");
    // "KFA" above has an odd number of letters, so its last byte is only half there. "KZ" has the
    // right length, but Z lies beyond P and stands for no half byte. Both make the binary read
    // return false.
    store.SetString(L"MurvexEx.ini\\Settings0", L"worse", L"KZ");
    store.SetString(L"MurvexEx.ini\\Start", L"n", L"7abc");
    EXPECT_FALSE(app.GetProfileBinary(L"Settings0", L"bad", read));
    EXPECT_FALSE(app.GetProfileBinary(L"Settings0", L"worse", read));
    EXPECT_EQ(app.GetProfileInt(L"Start", L"n", 1), 7);
    // A string read from the profile text is cut at 4095 characters, whatever length the store
    // holds.
    store.SetString(L"MurvexEx.ini\\Start", L"long", std::wstring(5000, L'x'));
    EXPECT_EQ(app.GetProfileString(L"Start", L"long").size(), 4095u);
}

TEST_F(Profile, ADeletedSectionComesBackWithTheNextWriteAndAnUnmadeOneStaysMissing) {
    CWinAppExReg app;
    app.SetRegistryKey(L"Test\\Base");
    EXPECT_TRUE(app.WriteProfileInt(L"Frame", L"x", 1));
    // A null entry name deletes the whole section. Further down, a null value with an entry name
    // deletes just that entry.
    EXPECT_TRUE(app.WriteProfileString(L"Frame", nullptr, nullptr));
    EXPECT_FALSE(environment.Store().KeyExists(app.AppKeyPath() + L"\\Frame"));
    EXPECT_EQ(app.CachedSectionCount(), 1u) << "the section's key is still remembered";
    // The remembered key now refers to a section that is gone. Reading through it must give the
    // default, and the next write must make the section again instead of failing on the stale key.
    EXPECT_EQ(app.GetProfileInt(L"Frame", L"x", 5), 5);
    EXPECT_TRUE(app.WriteProfileInt(L"Frame", L"y", 2));
    EXPECT_EQ(app.GetProfileInt(L"Frame", L"y", 0), 2);
    EXPECT_TRUE(app.WriteProfileString(L"Frame", L"y", nullptr));
    EXPECT_EQ(app.GetProfileInt(L"Frame", L"y", 0), 0);

    // A section name with a slash gets no key. The write then reports false and the read falls
    // back to its default, so callers need no check of their own before reading.
    EXPECT_FALSE(app.GetSectionKey(L"bad/name").has_value());
    EXPECT_FALSE(app.WriteProfileInt(L"bad/name", L"x", 1));
    EXPECT_EQ(app.GetProfileInt(L"bad/name", L"x", 9), 9);
    app.CloseSectionKeys();
    EXPECT_EQ(app.CachedSectionCount(), 0u);
}

TEST_F(Profile, ADamagedStoreGivesTheDefaultsAndTakesNothing) {
    // The broken database has to be in place before the app first touches its profile, because the
    // test is about opening it, not about damage that comes later.
    std::filesystem::create_directories(environment.folder / "config" / "murvex");
    std::ofstream(environment.folder / "config" / "murvex" / "registry.db") << "this is no database";
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"bStartOK", 2), 2);
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"bStartOK", 1));
    EXPECT_EQ(app.GetProfileString(L"Settings", L"x", L"d"), L"d");
}

TEST_F(Profile, NoWriteKeepsTheStoreAsItWas) {
    CMurvexExApp app;
    // The switch is given before any profile access, and from then on the three kinds of write are
    // refused.
    app.SetCommandLine(CCmdl({L"/nowrite"}));
    app.SetRegistryKey(L"Test\\Base");
    const std::uint8_t byte = 1;
    EXPECT_TRUE(app.IsSettingsWriteLocked());
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"a", 1));
    EXPECT_FALSE(app.WriteProfileString(L"Settings", L"b", L"x"));
    EXPECT_FALSE(app.WriteProfileBinary(L"Settings", L"c", &byte, 1));
    // Locking and unlocking by hand must not lift the command line's lock, and must not leave a
    // RegLocked value behind either. The empty value list at the end shows both, and also that
    // stopping the cores saved nothing.
    app.SetSettingsWriteLock(true);
    app.SetSettingsWriteLock(false);
    app.StopCores();
    EXPECT_TRUE(environment.Store().EnumValues(SectionKey(app, L"Settings")).empty());
}

TEST_F(Profile, TheLockCountsFromTheProfileAndWhileAMeasurementRunCloses) {
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    // The lock value is planted through the store, as if an earlier run had left it there.
    environment.Store().SetDword(SectionKey(app, L"Settings"), L"RegLocked", 1);
    EXPECT_TRUE(app.IsSettingsWriteLocked());
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"a", 1));
    // Unlocking has to get past the very lock it removes, otherwise a profile once locked could
    // not be opened again from the program.
    app.SetSettingsWriteLock(false);
    EXPECT_TRUE(app.WriteProfileInt(L"Settings", L"a", 1));

    // A second app with its own registry key, so the first one's RegLocked value has no part in
    // the answer. Measuring alone does not lock; only measuring together with m_bClosing does.
    CMurvexExApp measuring;
    measuring.SetCommandLine(CCmdl({L"/measure", L"clip.avi"}));
    measuring.SetRegistryKey(L"Test\\Other");
    EXPECT_FALSE(measuring.IsSettingsWriteLocked());
    measuring.m_bClosing = 1;
    EXPECT_TRUE(measuring.IsSettingsWriteLocked());
}

// Locking has to save first, because the lock it ends with would refuse the saves. The launcher
// records what the store holds at each message, which makes the order visible: busy 1, the
// workspace with the core's settings, busy 0, then bStartOK and last RegLocked.
TEST_F(Profile, LockingSavesTheWorkspaceThenTheStartCounterThenTheLock) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    mx::Window host;
    ASSERT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    // Room for kMaxCores is reserved up front, so adding cores up to that number never moves the
    // vector's elements.
    app.m_cores.reserve(kMaxCores);
    app.CreateCores(1);
    // A started core saves its settings with the workspace.
    ASSERT_NE(app.m_cores[0]->framework.Start(host.Handle()), nullptr);
    app.m_cores[0]->started = 1;
    app.m_nSettingsReady = 1;
    {
        RecordingLauncher launcher(app, environment.Store());
        app.SetSettingsWriteLock(true);
        const std::vector<RecordingLauncher::Seen> seen = launcher.Take();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].code, LauncherLink::kBusy);
        EXPECT_EQ(seen[0].value, 1);
        EXPECT_EQ(seen[1].code, LauncherLink::kBusy);
        EXPECT_EQ(seen[1].value, 0);
        // When busy 0 arrives the core's settings are already in the store while bStartOK and
        // RegLocked are still missing, which places both after the workspace.
        EXPECT_TRUE(seen[1].coreSettingsSaved) << "the core's settings are saved first";
        EXPECT_THAT(seen[1].settings, Not(Contains(L"bStartOK"))) << "then the start counter";
        EXPECT_THAT(seen[1].settings, Not(Contains(L"RegLocked"))) << "and the lock";
    }
    const std::wstring settings = SectionKey(app, L"Settings");
    const std::vector<std::wstring> written = environment.Store().EnumValues(settings);
    const auto counter = std::find(written.begin(), written.end(), L"bStartOK");
    const auto lock = std::find(written.begin(), written.end(), L"RegLocked");
    ASSERT_NE(counter, written.end());
    ASSERT_NE(lock, written.end());
    // Neither value existed before the lock, so their places in the list tell which was written
    // first. The two checks for the end iterator come before this, since a missing value would
    // make the comparison meaningless.
    EXPECT_LT(counter, lock) << "values list in the order they were first written";
    EXPECT_EQ(environment.Store().GetDword(settings, L"bStartOK"), 2u);
    EXPECT_EQ(environment.Store().GetDword(settings, L"RegLocked"), 1u);
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"other", 1));

    // Set to 0 directly in the store, because the app's own writes are refused now. If unlocking
    // saved the start counter again, the 0 would be overwritten and the last check would see it.
    environment.Store().SetDword(settings, L"bStartOK", 0);
    {
        RecordingLauncher launcher(app, environment.Store());
        app.SetSettingsWriteLock(false);
        EXPECT_TRUE(launcher.Take().empty()) << "unlocking saves nothing";
    }
    EXPECT_EQ(environment.Store().GetDword(settings, L"RegLocked"), 0u);
    EXPECT_EQ(environment.Store().GetDword(settings, L"bStartOK"), 0u);
    // Torn down in reverse: the cores, one of which was started on the host's handle, go before
    // the window, and the window goes before the window system.
    app.StopCores();
    app.m_cores.clear();
    host.Destroy();
    mx::StopWindowSystem();
}

TEST_F(Profile, EventLogLinesNameTheCoreAndStayOnOneLine) {
    mx::test::EventLogCapture events;
    CMurvexExApp app;
    // The core index is printed plus one, so -1 appears as core 0 and 2 as core 3. The line break
    // inside the text becomes a space.
    app.WriteEventLog(-1, mx::EventType::Information, L"a\nb");
    app.WriteEventLog(2, mx::EventType::Error, L"c");
    EXPECT_THAT(events.Take(), ElementsAre("(core 0) [a b]", "(core 3) [c]"));
}

} // namespace
