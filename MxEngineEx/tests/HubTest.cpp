// The hub: its own interface objects and the host's once connected, its destruction, the core id, the
// per-core settings groups and the engine's settings kept through the host's store.
#include "MxEngineEx/core/CMxExApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;

// Notes the number of each variable notice, so that a test can see which base object the hub
// called.
class CountingBase : public CMxEngineExBaseInterface {
public:
    void OnNewVar(int id, int) override { ids.push_back(id); }
    std::vector<int> ids;
};

TEST(Hub, TheHubsOwnObjectsServeUntilAHostConnectsItsOwn) {
    CMxEngineEx21 facade(0, 0);
    CMxExApp* hub = facade.Hub();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(facade.GetDB(), &hub->database);
    EXPECT_EQ(facade.GetReg(), &hub->defaultReg);
    EXPECT_EQ(facade.GetLang(), &hub->language);
    EXPECT_EQ(facade.GetCapture(), &hub->capture);
    EXPECT_EQ(hub->base.load(), &hub->defaultBase);
    EXPECT_EQ(facade.GetMeasure(), &hub->measureInterface);

    TestHostReg reg(0);
    // The database and language objects connect in their constructors, while the capture and
    // registry objects need the call to Connect.
    CMxEngineExDatabaseInterface db(&facade);
    CMxEngineExLangInterface lang(&facade);
    CMxEngineExAutoCaptureInterface capture;
    capture.Connect(&facade);
    reg.Connect(&facade);
    EXPECT_EQ(facade.GetReg(), &reg);
    EXPECT_EQ(facade.GetDB(), &db);
    // Database objects form a chain: the new one goes in front and the hub's own stays reachable
    // behind it. The other kinds have a single slot that is simply replaced.
    EXPECT_EQ(db.Next(), &hub->database);
    EXPECT_EQ(facade.GetLang(), &lang);
    EXPECT_EQ(facade.GetCapture(), &capture);

    // Detaching gives the kind back to nobody, or for the database chain to the next object.
    capture.Connect(nullptr);
    EXPECT_EQ(facade.GetCapture(), nullptr);
    db.Connect(nullptr);
    EXPECT_EQ(facade.GetDB(), &hub->database);
}

TEST(Hub, TheLastConnectedBaseObjectIsTheOneCalled) {
    CMxEngineEx21 facade(0, 0);
    CountingBase first;
    CountingBase second;
    first.Connect(&facade);
    second.Connect(&facade);
    // The hub passes the notice on to its current base object only, so the first one hears nothing
    // although it is still connected.
    facade.Hub()->OnNewVar(100, 0);
    EXPECT_TRUE(first.ids.empty());
    EXPECT_EQ(second.ids, std::vector<int>{100});
}

TEST(Hub, ARegistryObjectThatGoesAwayIsNoLongerTheHubs) {
    CMxEngineEx21 facade(0, 0);
    {
        TestHostReg reg(0);
        reg.Connect(&facade);
        EXPECT_EQ(facade.GetReg(), &reg);
    }
    // The object's destructor empties the hub's slot. The hub's own default object does not come
    // back, so code that uses GetReg must expect null.
    EXPECT_EQ(facade.GetReg(), nullptr);
    // The engine's settings read their defaults and go nowhere.
    EXPECT_EQ(facade.GetEngine()->GetProfileIntEx(L"engine", L"x", 5), 5);
    facade.GetEngine()->WriteProfileIntEx(L"engine", L"x", 6);
    wchar_t document[8] = L"kept";
    EXPECT_FALSE(facade.GetCurrentDocument(document, 8));
}

// The host's objects may outlive the hub: it leaves them unconnected when it goes, and their own destruction
// then touches no hub.
template <class Interface> class Linked : public Interface {
public:
    // Opens the inherited link to the hub to the tests. The base depends on the template
    // parameter, so the name is found only through this->.
    CMxExApp* Hub() const { return this->app; }
};

TEST(Hub, HostObjectsThatOutliveTheFacadeAreLeftUnconnected) {
    Linked<TestHostBase> base;
    Linked<TestHostBase> replaced;
    Linked<CMxEngineExDatabaseInterface> db;
    Linked<CMxEngineExLangInterface> lang;
    Linked<CMxEngineExAutoCaptureInterface> capture;
    // Held by pointer so that the test can destroy it at a chosen moment, after the hub has gone.
    auto reg = std::make_unique<TestHostReg>(0);
    {
        CMxEngineEx21 facade(0, 0);
        // This object is displaced by the next one but keeps its link, so the hub has to clear the
        // links of all connected base objects, not just of the one it calls.
        replaced.Connect(&facade);
        base.Connect(&facade);
        db.Connect(&facade);
        lang.Connect(&facade);
        capture.Connect(&facade);
        reg->Connect(&facade);
        EXPECT_EQ(base.Hub(), facade.Hub());
        EXPECT_EQ(replaced.Hub(), facade.Hub());
    }
    EXPECT_EQ(base.Hub(), nullptr);
    EXPECT_EQ(replaced.Hub(), nullptr);
    EXPECT_EQ(db.Hub(), nullptr);
    EXPECT_EQ(lang.Hub(), nullptr);
    EXPECT_EQ(capture.Hub(), nullptr);
    reg.reset(); // would clear the registry slot of a hub that is gone
}

TEST(Hub, ItsListenersComeAndGoWithIt) {
    // The listener list is shared by the whole process, so the test compares with the count it
    // found rather than with zero.
    const int before = CNewVarEvent::ListenerCount();
    {
        CMxEngineEx21 facade(0, 0);
        // The hub, its result images, its statistics and its measurement.
        EXPECT_EQ(CNewVarEvent::ListenerCount(), before + 4);
        CMxEngineEx21 second(1, 0);
        EXPECT_EQ(CNewVarEvent::ListenerCount(), before + 8);
    }
    EXPECT_EQ(CNewVarEvent::ListenerCount(), before);
}

TEST(Hub, TheCoreIdIsWhatFrameworkVariable10002Holds) {
    CMxEngineEx21 facade(3, 0);
    // The 3 given to the constructor is not the core id, which stays 0 until the variable is
    // written.
    EXPECT_EQ(facade.Hub()->GetCoreId(), 0);
    EXPECT_TRUE(facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 3), 1));
    EXPECT_EQ(facade.Hub()->GetCoreId(), 3);
}

TEST(Hub, QuestionFilesAreLookedForBesideTheLibrary) {
    CMxEngineEx21 facade(0, 0);
    const std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends with a slash, so file names and patterns can be appended directly.
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_EQ(facade.Hub()->questionFiles.Pattern(), folder + L"*.ldq");
    wchar_t basePath[1040];
    ASSERT_TRUE(facade.Hub()->database.GetBasePath(basePath, 1040));
    EXPECT_EQ(basePath, folder + L"database/") << "the program's folder for sessions";
    EXPECT_EQ(facade.Hub()->database.GetDBMode(), 1);
    EXPECT_FALSE(facade.Hub()->database.GetSavePhoto());
}

// A registry object whose host base key is given.
class FixedBaseReg : public CMxEngineExRegInterface {
public:
    explicit FixedBaseReg(std::wstring base) : base_(std::move(base)) {}
    // The pointer leads into this object's own text and is valid only as long as the object lives.
    const wchar_t* GetRegBase(bool) override { return base_.c_str(); }

private:
    std::wstring base_;
};

// The group starts with the number that follows the product's key in the host's base key: 12 there
// gives 12\Settings. A base of another shape falls back to the core id, here 3. The product's key
// without a number gives an empty prefix, and the framework's own body behaves the same way.
TEST(Hub, EachCoreKeepsItsSettingsInAGroupOfItsOwn) {
    CMxEngineEx21 facade(0, 0);
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    const struct {
        const wchar_t* hostBase; // null: the framework's own body
        const wchar_t* group;
    } cases[] = {
        {L"OBRIX\\Murvex10_ZAR_ZQ\\0", L"0\\Settings"},
        {L"OBRIX\\Murvex10_ZAR_ZQ\\12", L"12\\Settings"},
        {L"OTHER\\Base\\0", L"3\\Settings"},
        {nullptr, L"\\Settings"},
        {L"OBRIX\\Murvex10_ZAR_ZQ", L"\\Settings"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CMxEngineExRegInterface> reg = c.hostBase != nullptr
                                                           ? std::make_unique<FixedBaseReg>(c.hostBase)
                                                           : std::make_unique<CMxEngineExRegInterface>();
        reg->Connect(&facade);
        wchar_t group[64];
        reg->RegCoreGroup(L"Settings", group, std::size(group));
        EXPECT_STREQ(group, c.group) << (c.hostBase != nullptr ? c.hostBase : L"(own)");
        // Cut to the buffer, which is cleared first.
        wchar_t small[4] = {L'x', L'x', L'x', L'x'};
        // Four characters hold three and the terminator, so 12\Settings is cut to "12\".
        reg->RegCoreGroup(L"Settings", small, std::size(small));
        EXPECT_EQ(std::wstring(small), std::wstring(c.group).substr(0, 3));
        // A null buffer must be accepted even with a size that is not 0.
        reg->RegCoreGroup(L"Settings", nullptr, 10);
    }
}

// The switch is found in any case and the word after it is read as a number. Text that is no
// number counts as 0, so "x" gives copy_0, and a switch with nothing after it is ignored.
TEST(Hub, AnInstanceCopyHasABaseKeyOfItsOwn) {
    const struct {
        std::vector<std::wstring> commandLine;
        const wchar_t* base;
    } cases[] = {
        {{}, L"OBRIX\\Murvex10_ZAR_ZQ"},
        {{L"MurvexEx", L"/copy", L"2"}, L"OBRIX\\Murvex10_ZAR_ZQ\\copy_2"},
        {{L"MurvexEx", L"/COPY", L"x"}, L"OBRIX\\Murvex10_ZAR_ZQ\\copy_0"},
        {{L"MurvexEx", L"/copy"}, L"OBRIX\\Murvex10_ZAR_ZQ"},
    };
    for (const auto& c : cases) {
        CMxEngineEx21 facade(0, 0);
        TestHostBase base(c.commandLine);
        // The command line comes from the base object, so it has to be connected before the
        // registry object is asked for its key.
        base.Connect(&facade);
        CMxEngineExRegInterface reg(&facade);
        EXPECT_STREQ(reg.GetRegBase0(), c.base);
        EXPECT_STREQ(reg.GetRegBase(true), c.base);
    }
}

// Gives each test an empty settings folder. The constructor's body runs after the members are set
// up, so roots opened later find the new folder. The destructor's body runs before the members go,
// so the store is closed while its folder still exists.
class EngineSettings : public ::testing::Test {
protected:
    EngineSettings() { mx::CloseRegistryRootsForTesting(); }
    ~EngineSettings() override { mx::CloseRegistryRootsForTesting(); }

    mx::test::TempFolder folder;
    // Uses the folder's path and must therefore be declared after it.
    mx::test::EnvScope config{"XDG_CONFIG_HOME", folder.Path().string()};
};

TEST_F(EngineSettings, TheEngineOfCore2KeepsItsSettingsInGroup2Engine) {
    const std::wstring key = L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\2\\engine";
    {
        CMxEngineEx21 facade(2, 0);
        // The group number comes from this object: variable 10002 is not written here, so the
        // hub's core id is still 0.
        TestHostReg reg(2);
        reg.Connect(&facade);
        CMxEngine21* engine = facade.GetEngine();
        EXPECT_EQ(engine->GetProfileIntEx(L"engine", L"x", 5), 5);
        engine->WriteProfileIntEx(L"engine", L"x", 7);
        EXPECT_EQ(engine->GetProfileIntEx(L"engine", L"x", 5), 7);
        // The part after the backslash becomes a key below the engine's group, as the check on the
        // store file shows.
        engine->WriteProfileStringEx(L"engine\\BWTFilter", L"coefficients", L"0.5 0.25");
        // The zero in the middle shows that the block is kept by its length and not cut like a
        // text.
        const unsigned char block[3] = {1, 0, 2};
        engine->WriteProfileBinEx(L"engine", L"block", const_cast<unsigned char*>(block), 3);
        // Without a buffer the call returns the size of the stored block, so a caller can ask
        // first and then allocate.
        EXPECT_EQ(engine->GetProfileBinEx(L"engine", L"block", nullptr, 0), 3);
        // An engine saves only once its configuration is set up, as a started engine's is. The save is one
        // store transaction, as the host's MakeSave makes it.
        engine->PutI1(MX_VAR_CFG_INIT, 1);
        mx::SettingsStore::Transaction transaction = reg.Store().Begin();
        engine->RegSave();
        EXPECT_TRUE(transaction.Commit());
    }
    // What the engine wrote is in the store file, under the core's group.
    auto store =
        mx::SettingsStore::Open(mx::RegistryRootFile(mx::RegRoot::CurrentUser), mx::StoreAccess::ReadOnly);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetDword(key, L"x"), 7u);
    EXPECT_EQ(store->GetString(key + L"\\BWTFilter", L"coefficients"), L"0.5 0.25");
    EXPECT_EQ(store->GetBinary(key, L"block"), (std::vector<std::uint8_t>{1, 0, 2}));
    // The test itself wrote only two values into this key, so more than ten means that the
    // engine's save arrived too.
    EXPECT_GT(store->EnumValues(key).size(), 10u) << "the engine's own settings";
    // No other group may appear beside it, so nothing was written outside the core's own.
    EXPECT_THAT(store->EnumKeys(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx"), ::testing::ElementsAre(L"2"));

    // Read back by a new hub of core 2, and by nobody else.
    CMxEngineEx21 again(2, 0);
    TestHostReg reg(2);
    reg.Connect(&again);
    EXPECT_EQ(again.GetEngine()->GetProfileIntEx(L"engine", L"x", 5), 7);
    CMxEngineEx21 other(1, 0);
    TestHostReg otherReg(1);
    otherReg.Connect(&other);
    EXPECT_EQ(other.GetEngine()->GetProfileIntEx(L"engine", L"x", 5), 5);
}

TEST_F(EngineSettings, WithoutAHostRegistryNothingIsKept) {
    {
        CMxEngineEx21 facade(0, 0);
        facade.GetEngine()->WriteProfileIntEx(L"engine", L"x", 7);
        EXPECT_EQ(facade.GetEngine()->GetProfileIntEx(L"engine", L"x", 5), 5);
        // With the configuration marked as set up the save really runs, so the empty store below
        // is due to the absent host registry and not to a skipped save.
        facade.GetEngine()->PutI1(MX_VAR_CFG_INIT, 1);
        facade.GetEngine()->RegSave();
    }
    EXPECT_TRUE(mx::GetRegistryRoot(mx::RegRoot::CurrentUser).EnumKeys(L"").empty());
}

TEST_F(EngineSettings, ADamagedStoreGivesTheEngineItsDefaultsAndTheReason) {
    const std::filesystem::path file = mx::RegistryRootFile(mx::RegRoot::CurrentUser);
    std::filesystem::create_directories(file.parent_path());
    // The file must be in place before anything opens the settings, since the store is opened when
    // it is first used.
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    CMxEngineEx21 facade(0, 0);
    TestHostReg reg(0);
    reg.Connect(&facade);
    facade.GetEngine()->WriteProfileIntEx(L"engine", L"x", 7);
    // The write before this was dropped without an error, and the read falls back to the caller's
    // default.
    EXPECT_EQ(facade.GetEngine()->GetProfileIntEx(L"engine", L"x", 5), 5);
    EXPECT_THAT(mx::GetRegistryRootError(mx::RegRoot::CurrentUser), ::testing::HasSubstr("not a database"));
    // The unchanged size shows that the damaged file was not replaced by a new store.
    EXPECT_EQ(std::filesystem::file_size(file), 4096u);
}

TEST_F(EngineSettings, ALockedHostWritesNothing) {
    CMxEngineEx21 facade(0, 0);
    TestHostReg reg(0);
    reg.Connect(&facade);
    reg.locked = true;
    facade.GetEngine()->WriteProfileIntEx(L"engine", L"x", 7);
    // The lock is lifted before the second switch is set, so that each of the two is shown to stop
    // a write on its own.
    reg.locked = false;
    reg.writingDisabled = true;
    facade.GetEngine()->WriteProfileStringEx(L"engine", L"y", L"text");
    EXPECT_TRUE(mx::GetRegistryRoot(mx::RegRoot::CurrentUser).EnumKeys(L"").empty());
}

} // namespace
