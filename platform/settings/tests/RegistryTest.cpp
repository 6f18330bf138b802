// Where the user's and the machine's stores are found, and how the process carries on when one is missing or
// damaged.
#include "platform/settings/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

using test::EnvScope;
using test::TempFolder;
using ::testing::HasSubstr;

// Points both registry roots at a temporary folder through the XDG environment variables, then
// checks the path, the store and the error text each root gives when its file is absent, usable or
// damaged. GetRegistryRoot hands out stores that outlive a single call, so the fixture closes the
// roots before and after each test. Tests that need a file in place write it before they first ask
// for the root, because that call opens it. The last test also steps a manual clock to reach the
// retry of a failed open.
class RegistryTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the variables already name the temporary
    // folder when stores left from earlier use are closed.
    RegistryTest() { CloseRegistryRootsForTesting(); }
    // The body runs before the members are destroyed, so the stores close while their folder still
    // exists.
    ~RegistryTest() override { CloseRegistryRootsForTesting(); }

    // Declared first because the two scopes below build their values from it; it is also destroyed
    // last.
    TempFolder folder;
    EnvScope user{"XDG_CONFIG_HOME", (folder / "user").string()};
    // The relative entry must be skipped, and the first absolute one wins: the path ends up under
    // etc in the folder, not under /etc/xdg.
    EnvScope machine{"XDG_CONFIG_DIRS", "relative/ignored:" + (folder / "etc").string() + ":/etc/xdg"};
};

TEST_F(RegistryTest, TheStoresLiveInTheConfigurationFolders) {
    EXPECT_EQ(RegistryRootFile(RegRoot::CurrentUser), folder / "user" / "murvex" / "registry.db");
    EXPECT_EQ(RegistryRootFile(RegRoot::LocalMachine), folder / "etc" / "murvex" / "registry.db");
    {
        // A relative XDG_CONFIG_HOME counts as unset, so the user's path falls back to .config
        // under HOME. The empty XDG_CONFIG_DIRS likewise falls back to /etc/xdg.
        EnvScope relative("XDG_CONFIG_HOME", "not/absolute");
        EnvScope home("HOME", folder.Path().string());
        EnvScope none("XDG_CONFIG_DIRS", "");
        EXPECT_EQ(RegistryRootFile(RegRoot::CurrentUser), folder / ".config" / "murvex" / "registry.db");
        EXPECT_EQ(RegistryRootFile(RegRoot::LocalMachine), "/etc/xdg/murvex/registry.db");
    }
}

TEST_F(RegistryTest, TheUsersStoreKeepsWhatIsWritten) {
    SettingsStore& store = GetRegistryRoot(RegRoot::CurrentUser);
    EXPECT_FALSE(store.IsReadOnly());
    EXPECT_EQ(GetRegistryRootError(RegRoot::CurrentUser), "");
    ASSERT_TRUE(store.SetDword(L"SOFTWARE\\base\\MurvexEx\\Settings", L"cores", 2));
    EXPECT_EQ(&GetRegistryRoot(RegRoot::CurrentUser), &store);
    CloseRegistryRootsForTesting();
    // The root is fetched anew after the close, so the 2 has to come from the file and not from
    // the earlier store.
    EXPECT_EQ(GetRegistryRoot(RegRoot::CurrentUser).GetDword(L"SOFTWARE\\base\\MurvexEx\\Settings", L"cores"),
              2u);
}

TEST_F(RegistryTest, AMissingMachineStoreIsEmptyAndNoError) {
    SettingsStore& store = GetRegistryRoot(RegRoot::LocalMachine);
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_TRUE(store.EnumKeys(L"").empty());
    EXPECT_EQ(GetRegistryRootError(RegRoot::LocalMachine), "");
    // Neither opening the root nor listing its keys may create the machine's file.
    EXPECT_FALSE(std::filesystem::exists(RegistryRootFile(RegRoot::LocalMachine)));
}

TEST_F(RegistryTest, TheMachineStoreIsReadButNeverWritten) {
    {
        // The root itself refuses writes, so the test fills the file through a store of its own,
        // closed at the end of the block before the root opens.
        auto admin =
            SettingsStore::Open(RegistryRootFile(RegRoot::LocalMachine), StoreAccess::ReadWriteShared);
        ASSERT_NE(admin, nullptr);
        ASSERT_TRUE(admin->SetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\00", L"enable", 1));
    }
    SettingsStore& store = GetRegistryRoot(RegRoot::LocalMachine);
    EXPECT_EQ(store.GetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\00", L"enable"), 1u);
    EXPECT_FALSE(store.SetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\00", L"enable", 0));
    EXPECT_EQ(store.GetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\00", L"enable"), 1u);
}

TEST_F(RegistryTest, ADamagedUserStoreGivesDefaultsAndSaysWhy) {
    const std::filesystem::path file = RegistryRootFile(RegRoot::CurrentUser);
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so all 8192 bytes are in the file
    // before the store is opened.
    std::ofstream(file, std::ios::binary) << std::string(8192, '#');

    SettingsStore& store = GetRegistryRoot(RegRoot::CurrentUser);
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_FALSE(store.GetDword(L"SOFTWARE", L"x").has_value());
    // The write fails whether or not it tries the file again, since the content is still no
    // database.
    EXPECT_FALSE(store.SetDword(L"SOFTWARE", L"x", 1));
    const std::string error = GetRegistryRootError(RegRoot::CurrentUser);
    EXPECT_THAT(error, HasSubstr(file.string()));
    EXPECT_THAT(error, HasSubstr("not a database"));
    EXPECT_THAT(error, HasSubstr("default settings"));
    // The damaged file is left as it was, for whoever wants to look at it.
    EXPECT_EQ(std::filesystem::file_size(file), 8192u);
}

// A user's store that could not be opened is no silent loss: the process is told once, and the first write
// after the store can be opened again lands in the file.
TEST_F(RegistryTest, AUserStoreThatDidNotOpenIsTriedAgainAtTheNextWrite) {
    // The limit of one try a second is measured on this clock, so the test can pass it without
    // waiting.
    test::ManualClockScope clock;
    // The capture has to exist before the root is opened, because the failed open is what gets
    // reported.
    test::EventLogCapture log;
    const std::filesystem::path file = RegistryRootFile(RegRoot::CurrentUser);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(8192, '#');

    SettingsStore& store = GetRegistryRoot(RegRoot::CurrentUser);
    EXPECT_TRUE(store.IsReadOnly());
    const std::vector<std::string> reported = log.Take();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], HasSubstr("not a database"));
    EXPECT_THAT(reported[0], HasSubstr("tried again at the next write"));
    clock.clock.AdvanceMs(1000);
    // A full second has passed, so this write does try the file, and LastError gives the reason of
    // that new try.
    EXPECT_FALSE(store.SetDword(L"SOFTWARE", L"x", 1)) << "still damaged";
    EXPECT_THAT(SettingsStore::LastError(), HasSubstr("not a database"));

    // The user puts the damaged file aside.
    std::filesystem::rename(file, file.string() + ".damaged");
    // The path is free now, but no time has passed since the try above, so the write is refused
    // without another.
    EXPECT_FALSE(store.SetDword(L"SOFTWARE", L"x", 2)) << "tried at most once a second";
    clock.clock.AdvanceMs(1000);
    // One more second allows the next try, which creates a new file at the free path. The same
    // store object then becomes writable, so references held by callers stay good.
    ASSERT_TRUE(store.SetDword(L"SOFTWARE", L"x", 3)) << SettingsStore::LastError();
    EXPECT_FALSE(store.IsReadOnly());
    EXPECT_EQ(store.GetDword(L"SOFTWARE", L"x"), 3u);
    EXPECT_EQ(GetRegistryRootError(RegRoot::CurrentUser), "");
    // A second, read-only store finds the 3, which shows that the write reached the file.
    EXPECT_EQ(SettingsStore::Open(file, StoreAccess::ReadOnly)->GetDword(L"SOFTWARE", L"x"), 3u);
    EXPECT_TRUE(log.Take().empty()) << "reported once";
}

} // namespace
} // namespace mx
