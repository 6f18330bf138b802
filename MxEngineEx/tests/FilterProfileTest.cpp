// The framework's averaging stage keeps its profile in the host's settings, in one section for every core.
#include "MxEngineEx/core/CBWTFilterAvgMX.h"

#include <gtest/gtest.h>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;

// Two hubs with different core ids work on one section: the first saves a profile there and the
// second loads it.
TEST(FilterProfile, TheProfileLivesInTheSharedSectionOfTheHostsSettings) {
    mx::test::TempFolder folder;
    mx::test::EnvScope config("XDG_CONFIG_HOME", folder.Path().string());
    FreshSettingsRoots roots;
    CMxEngineEx21 first(0, 0);
    CMxEngineEx21 second(1, 0);
    // The hub's core id comes from variable 10002 and starts as 0. Without this write both hubs
    // would be core 0, and the test would not show sharing between cores.
    second.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    TestHostReg firstReg(0);
    TestHostReg secondReg(1);
    firstReg.Connect(&first);
    secondReg.Connect(&second);

    mxex::CBWTFilterAvgMX& stage = first.Hub()->qualityTest.averaging;
    EXPECT_EQ(stage.GetName(), L"default");
    ASSERT_TRUE(stage.Setup(25.0f, 2.5f, 1));
    stage.Save();
    const std::wstring section = L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\BWTFilterAvgMX";
    // The stage's name is the prefix of the value name, the high-pass switch is kept as a number,
    // and the section path holds no core number.
    EXPECT_EQ(mx::GetRegistryRoot(mx::RegRoot::CurrentUser).GetDword(section, L"default\\hp"), 1u);

    mxex::CBWTFilterAvgMX& other = second.Hub()->qualityTest.averaging;
    // This stage was never set up, so what it reports below can only come from the store.
    other.Load(-1);
    EXPECT_EQ(other.GetRate(), 25.0f) << "the other core reads the same section";
    EXPECT_EQ(other.GetFreq(), 2.5f);
    EXPECT_TRUE(other.GetHighPass());
}

TEST(FilterProfile, WithoutAHostsSettingsReadsGiveDefaultsAndWritesAreLost) {
    CMxEngineEx21 facade(0, 0);
    mxex::CBWTFilterAvgMX stage(facade.Hub());
    EXPECT_EQ(stage.GetProfileInt(L"default\\hp", 7), 7);
    // Unlike the integer read above, the string read drops the caller's default and gives an empty
    // text.
    EXPECT_EQ(stage.GetProfileString(L"default\\ff", L"-1"), L"");
    stage.WriteProfileInt(L"default\\hp", 1);
    EXPECT_EQ(stage.GetProfileInt(L"default\\hp", 7), 7);
    mxex::CBWTFilterAvgMX alone(nullptr);
    EXPECT_EQ(alone.GetProfileString(L"x", L"d"), L"");
}

} // namespace
