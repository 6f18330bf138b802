// The settings interface: typed values, the base key a settings file names, and the hub's own settings loaded
// and saved through the host's profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/EventRecorder.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/EventLog.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The full store key of what `reg` saves under the section "0\\Settings". The tests look into the
// store directly with it, so they also pin the prefix that is put in front of a section name.
const std::wstring kSettings = L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\0\\Settings";

// Member order matters here: `config` reads the path of `folder`, `hub` is a reference obtained
// from `facade`, and `reg` and `host` are connected to `facade`, so they are declared after it and
// destroyed before it.
class SettingsInterface : public ::testing::Test {
protected:
    SettingsInterface() {
        reg.Connect(&facade);
        host.Connect(&facade);
    }
    mx::SettingsStore& Store() { return mx::GetRegistryRoot(mx::RegRoot::CurrentUser); }

    mx::test::TempFolder folder;
    mx::test::EnvScope config{"XDG_CONFIG_HOME", folder.Path().string()};
    FreshSettingsRoots roots;
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    TestHostReg reg{0};
    EventRecorder host;
};

TEST_F(SettingsInterface, TypedValuesReadBackAsTheyWereSaved) {
    reg.RegSave(L"0\\Frame", L"point", mx::POINT{10, -20});
    reg.RegSave(L"0\\Frame", L"rect", mx::RECT{1, 2, 3, 4});
    reg.RegSave(L"0\\Frame", L"double", 0.123456789);
    // One third has no exact decimal form, so a text with too few digits would read back as
    // another float and fail the exact comparison below.
    reg.RegSave(L"0\\Frame", L"float", 1.0f / 3.0f);
    // Larger than 32 bits can hold, so a value cut to a DWORD on the way would show.
    reg.RegSave(L"0\\Frame", L"big", 1234567890123LL);
    reg.RegSave(L"0\\Frame", L"on", true);
    reg.RegSave(L"0\\Frame", L"text", L"Grüße", 0);
    // Pins the stored form of a double: its nine digits as they are, neither cut to six (0.123457)
    // nor padded with the digits of the binary approximation.
    EXPECT_EQ(Store().GetString(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\0\\Frame", L"double"),
              L"0.123456789");

    // The variables start with values that differ from the saved ones, so a load that does nothing
    // cannot pass.
    mx::POINT point{};
    mx::RECT rect{};
    double d = 0;
    float f = 0;
    long long big = 0;
    bool on = false;
    wchar_t text[8] = L"old";
    reg.RegLoad(L"0\\Frame", L"point", point);
    reg.RegLoad(L"0\\Frame", L"rect", rect);
    reg.RegLoad(L"0\\Frame", L"double", d);
    reg.RegLoad(L"0\\Frame", L"float", f);
    reg.RegLoad(L"0\\Frame", L"big", big);
    reg.RegLoad(L"0\\Frame", L"on", on);
    reg.RegLoad(L"0\\Frame", L"text", text, 8);
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, -20);
    // The last of the four numbers, reached only if the whole rectangle was read.
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_EQ(d, 0.123456789) << "exactly";
    EXPECT_EQ(f, 1.0f / 3.0f);
    EXPECT_EQ(big, 1234567890123LL);
    EXPECT_TRUE(on);
    EXPECT_STREQ(text, L"Grüße");
}

TEST_F(SettingsInterface, TypedValuesThatAreMissingOrUnusableLeaveTheVariable) {
    // A point is taken only from two numbers with a comma between them. One number, a leading
    // character that is no digit, or letters leave the variable as it was.
    const struct {
        const wchar_t* stored;
        bool pointApplied;
    } points[] = {{L"10,20", true}, {L"10", false}, {L"*10,20", false}, {L"a,b", false}};
    for (const auto& c : points) {
        reg.WriteProfileStringEx(L"0\\Frame", L"point", c.stored);
        // -1 marks an untouched point. The two checks together also catch a half-applied one: for
        // "10", an x of 10 beside a y of -1 passes the first check but fails the second.
        mx::POINT point{-1, -1};
        reg.RegLoad(L"0\\Frame", L"point", point);
        EXPECT_EQ(point.x == 10 && point.y == 20, c.pointApplied) << c.stored;
        EXPECT_EQ(point.x == -1, !c.pointApplied) << c.stored;
    }
    // Six digits of older settings still read; a text that is no number keeps the value.
    reg.WriteProfileStringEx(L"0\\Frame", L"double", L"0.123457");
    double d = 5;
    reg.RegLoad(L"0\\Frame", L"double", d);
    EXPECT_EQ(d, 0.123457);
    reg.WriteProfileStringEx(L"0\\Frame", L"double", L"fast");
    // The value kept is the 0.123457 of the load before, not the 5 that `d` began with.
    reg.RegLoad(L"0\\Frame", L"double", d);
    EXPECT_EQ(d, 0.123457);
    long long big = 9;
    // Starting from values other than zero shows that a missing entry is not loaded as 0 or false.
    // The check is repeated per type, since the overload is chosen by the variable.
    reg.RegLoad(L"0\\Frame", L"missing", big);
    EXPECT_EQ(big, 9);
    int number = 7;
    reg.RegLoad(L"0\\Frame", L"missing", number);
    EXPECT_EQ(number, 7);
    bool on = true;
    reg.RegLoad(L"0\\Frame", L"missing", on);
    EXPECT_TRUE(on);
}

// A facade whose configuration folder is a test's.
class ConfiguredFacade : public CMxEngineEx21 {
public:
    // The base class is constructed before `folder_`, and a virtual call from its constructor
    // would not reach the override below, so the folder counts only for what is asked after
    // construction.
    explicit ConfiguredFacade(std::wstring folder) : CMxEngineEx21(0, 0), folder_(std::move(folder)) {}
    // The pointer refers to the member string and stays valid as long as the facade lives and
    // `folder_` is unchanged.
    const wchar_t* GetConfigBase() override { return folder_.c_str(); }

private:
    std::wstring folder_;
};

// An accepted key replaces the whole default base, the copy suffix included: with /copy 2 the
// file's OBRIX/Murvex11_XY gives no copy_2. Accepted keys begin with OBRIX and name at least one
// further part, and slashes become backslashes. Otherwise the default base applies, with its
// suffix if a copy number was given.
TEST_F(SettingsInterface, ASettingsFileMayNameABaseKeyBelowTheProgramsOwn) {
    mx::test::EventLogCapture log;
    const struct {
        const char* file; // null: no settings file
        std::vector<std::wstring> commandLine;
        const wchar_t* base;
    } cases[] = {
        {nullptr, {L"/copy", L"2"}, L"OBRIX\\Murvex10_ZAR_ZQ\\copy_2"},
        {"<settings><reg>OBRIX/Murvex11_XY</reg></settings>", {L"/copy", L"2"}, L"OBRIX\\Murvex11_XY"},
        {"<settings><reg>OBRIX\\Lab\\Two</reg></settings>", {}, L"OBRIX\\Lab\\Two"},
        {"<settings><reg>A/B</reg></settings>", {}, L"OBRIX\\Murvex10_ZAR_ZQ"},
        {"<settings><reg>OBRIX/../Other</reg></settings>", {}, L"OBRIX\\Murvex10_ZAR_ZQ"},
        {"<settings><reg>OBRIX//X</reg></settings>", {}, L"OBRIX\\Murvex10_ZAR_ZQ"},
        {"<settings><reg>OBRIX</reg></settings>", {}, L"OBRIX\\Murvex10_ZAR_ZQ"},
        {"<settings><reg></reg></settings>", {L"/copy", L"3"}, L"OBRIX\\Murvex10_ZAR_ZQ\\copy_3"},
        {"<settings><reg>OBRIX/X", {}, L"OBRIX\\Murvex10_ZAR_ZQ"},
    };
    for (const auto& c : cases) {
        // A new folder per case, so the settings file of one case cannot be found by the next,
        // above all by one that expects no file.
        mx::test::TempFolder configFolder;
        if (c.file != nullptr)
            std::ofstream(configFolder / "settings.xml") << c.file;
        ConfiguredFacade configured(configFolder.Path().wstring());
        // Supplies the command line from which the copy suffix is taken, so it is connected before
        // the base key is asked for.
        TestHostBase base(c.commandLine);
        base.Connect(&configured);
        TestHostReg configuredReg(0);
        configuredReg.Connect(&configured);
        EXPECT_STREQ(configuredReg.GetRegBase0(), c.base) << (c.file != nullptr ? c.file : "no file");
    }
    // Nine cases, four entries: A/B, the one with "..", the one with an empty part, and OBRIX
    // alone. An empty element and a file that breaks off fall back to the default without an
    // entry.
    EXPECT_EQ(log.Take().size(), 4u) << "each refused key is logged";
}

TEST_F(SettingsInterface, NothingIsSavedBeforeTheHubWasStarted) {
    reg.MakeSave();
    // Enumerating from the root shows that no key at all was created, not merely that the values
    // looked up later are absent.
    EXPECT_TRUE(Store().EnumKeys(L"").empty());
    // The flag is set by hand, so saving can be tested without a window or a real start.
    hub.started.store(true);
    facade.PutVar(MX_INFO_LOCK_PWD_TIMEOUT, 0, mx::Variant::Int(mx::VT_I4, 120), 1);
    facade.PutVar(MX_INFO_M_END, 0, mx::Variant::Int(mx::VT_I4, 8), 1);
    reg.MakeSave();
    EXPECT_EQ(Store().GetDword(kSettings, L"pwdLockTimeout"), 120u);
    // The signed -1 comes back as the unsigned DWORD 0xFFFFFFFF, hence the cast.
    EXPECT_EQ(Store().GetDword(kSettings, L"bLog"), static_cast<mx::DWORD>(-1));
    // Engine variables go into a group of their own, under the variable's name and as text: the
    // integer 8 is stored as "8".
    EXPECT_EQ(Store().GetString(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\0\\VAR", L"MX_INFO_M_END"),
              L"8");
    // This key has no "0" segment, so the value lies outside the group of the single core.
    EXPECT_EQ(Store().GetString(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\Settings", L"default_set"),
              L"");
    hub.started.store(false);
}

TEST_F(SettingsInterface, PasswordsAreSavedAndLoadedAsHashesOnly) {
    hub.started.store(true);
    facade.PutVar(MX_INFO_LOCK_PWD, 0, mx::Variant::Text(L"lock me"), 1);
    reg.MakeSave();
    const std::optional<std::wstring> stored = Store().GetString(kSettings, L"pwdLock");
    // The checks below dereference the optional, so the test has to end here if nothing was
    // stored.
    ASSERT_TRUE(stored.has_value());
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for the prefix.
    EXPECT_EQ(stored->rfind(L"$argon2id$", 0), 0u);
    EXPECT_EQ(stored->find(L"lock me"), std::wstring::npos);
    // Drops what the first host has heard so far.
    host.Take();

    // Another run of the program reads the hash and checks an entry against it.
    CMxEngineEx21 again(0, 0);
    TestHostReg againReg(0);
    againReg.Connect(&again);
    EventRecorder againHost;
    againHost.Connect(&again);
    again.Hub()->started.store(true);
    againReg.MakeLoad();
    // The measurement's settings hand the live AI client its text first.
    EXPECT_THAT(againHost.Take(), ElementsAre(MX_INFO_AI_NEURO40, MX_INFO_LOCK_PWD_OK));
    again.PutVar(MX_INFO_LOCK_PWD1, 0, mx::Variant::Text(L"lock me"), 1);
    EXPECT_EQ(again.GetVar(MX_INFO_LOCK_PWD_OK, 0, mx::VT_I4, 1), mx::Variant::Int(mx::VT_I4, 1));

    // A plain text in the store is never a password that opens the lock.
    Store().SetString(kSettings, L"pwdLock", L"lock me");
    // The lock was open after the entry above, so a result of 0 shows that the right words no
    // longer open it once the store holds them as plain text.
    againReg.MakeLoad();
    again.PutVar(MX_INFO_LOCK_PWD1, 0, mx::Variant::Text(L"lock me"), 1);
    EXPECT_EQ(again.GetVar(MX_INFO_LOCK_PWD_OK, 0, mx::VT_I4, 1), mx::Variant::Int(mx::VT_I4, 0));
    again.Hub()->started.store(false);
    hub.started.store(false);
}

TEST_F(SettingsInterface, TheDatabaseModeChangesOnlyWhenTheStoredOneDiffers) {
    hub.started.store(true);
    // Nothing has been stored for the mode yet, and this load must not count as a change.
    reg.MakeLoad();
    EXPECT_THAT(host.Take(), ElementsAre(MX_INFO_AI_NEURO40, MX_INFO_LOCK_PWD_OK))
        << "the stored mode is the current one";
    reg.WriteProfileIntEx(L"0\\Settings", L"dbMode", 2);
    reg.WriteProfileIntEx(L"0\\Settings", L"dbPhoto", 1);
    reg.MakeLoad();
    EXPECT_THAT(host.Take(), ElementsAre(MX_INFO_AI_NEURO40, 44203, MX_INFO_LOCK_PWD_OK))
        << "the database folder is read again";
    EXPECT_EQ(hub.database.GetDBMode(), 2);
    EXPECT_TRUE(hub.database.GetSavePhoto());
    // The store still says 2, which is now the current mode, so the same load no longer raises
    // 44203.
    reg.MakeLoad();
    EXPECT_THAT(host.Take(), ElementsAre(MX_INFO_AI_NEURO40, MX_INFO_LOCK_PWD_OK));
    hub.started.store(false);
}

// Loading works here without the started flag that saving needs.
TEST_F(SettingsInterface, AStoredAiConfigurationThatIsMissingSelectsTheDefaultOne) {
    hub.liveAI->SetConfigs({{L"Standard", 10}, {L"Night", 20}, {L"Quick", 5}});
    // Matches "Night" without regard to case, which gives index 1 in the list above.
    reg.WriteProfileStringEx(L"0\\Settings", L"aiCfg", L"night");
    reg.MakeLoad();
    EXPECT_EQ(facade.GetVar(MX_INFO_AI_CONFIG, 0, mx::VT_I4, 1), mx::Variant::Int(mx::VT_I4, 1));
    reg.WriteProfileStringEx(L"0\\Settings", L"aiCfg", L"Gone");
    reg.MakeLoad();
    // "Gone" is not in the list, so the selection falls from 1 back to index 0 instead of staying
    // on "Night".
    EXPECT_EQ(facade.GetVar(MX_INFO_AI_CONFIG, 0, mx::VT_I4, 1), mx::Variant::Int(mx::VT_I4, 0));
    EXPECT_EQ(facade.GetVar(MX_INFO_AI_CONFIG, 2, mx::VT_BSTR, 1), mx::Variant::Text(L"Quick"));
    // 10 is the number given with "Standard", so the fallback took over the entry's value and not
    // just its index.
    EXPECT_EQ(facade.GetVar(MX_INFO_AI_P36, -1, mx::VT_R4, 1), mx::Variant::Float(10));
}

} // namespace
